/*
 * Converts between bytes and UTF-16 text. The four wide code pages are handled here one unit at a
 * time, while byte code pages, UTF-8 included, go to the system's CodePages. DecodeTextBuffer
 * reads a byte-order mark when no code page is given and otherwise falls back to ANSI.
 * ByteOrderMark, LineEnd and EncodeText produce the matching bytes for writing. EncodingDetector
 * guesses the encoding of unmarked data fed in chunks, checking UTF-8 sequences while a few early
 * probes look for the zero bytes of UTF-16 or UTF-32.
 */
#include "engine/fs/text_codec.h"

#include <algorithm>

namespace kvo {

namespace {

std::u16string DecodeUtf16(const uint8_t* data, size_t size, bool bigEndian) {
  // An odd trailing byte is dropped because size / 2 rounds down.
  std::u16string out(size / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) {
    // Little-endian bytes 41 00 and big-endian bytes 00 41 both give 0x0041.
    const uint8_t lo = data[2 * i + (bigEndian ? 1 : 0)];
    const uint8_t hi = data[2 * i + (bigEndian ? 0 : 1)];
    out[i] = static_cast<char16_t>(lo | (hi << 8));
  }
  return out;
}

// Only the low half of each unit is kept; a unit beyond the 16-bit range is
// a read error, not a character.
std::u16string DecodeUtf32(const uint8_t* data, size_t size, bool bigEndian) {
  // Trailing bytes short of a whole unit are dropped; a single unit over 0xFFFF makes the whole
  // result the marker text, and whatever was decoded so far is discarded.
  std::u16string out(size / 4, u'\0');
  for (size_t i = 0; i < out.size(); ++i) {
    const uint8_t* u = data + 4 * i;
    const uint32_t value = bigEndian ? (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | u[3]
                                     : (uint32_t{u[3]} << 24) | (uint32_t{u[2]} << 16) | (uint32_t{u[1]} << 8) | u[0];
    if (value > 0xFFFF) return std::u16string(kUtf32ReadError);
    out[i] = static_cast<char16_t>(value);
  }
  return out;
}

// Only the low 16 bits of a unit are written, and the UTF-32 forms pad them with two zero bytes.
// Callers reach this only for code pages that IsWide accepts, so the default branch means UTF-32
// big-endian.
void AppendUnit(Bytes& out, uint32_t unit, int codePage) {
  switch (codePage) {
    case codepage::kUtf16Le:
      out.push_back(unit & 0xFF);
      out.push_back(unit >> 8);
      break;
    case codepage::kUtf16Be:
      out.push_back(unit >> 8);
      out.push_back(unit & 0xFF);
      break;
    case codepage::kUtf32Le:
      out.insert(out.end(), {uint8_t(unit & 0xFF), uint8_t(unit >> 8), 0, 0});
      break;
    default:  // kUtf32Be
      out.insert(out.end(), {0, 0, uint8_t(unit >> 8), uint8_t(unit & 0xFF)});
      break;
  }
}

bool IsWide(int codePage) { return CodeUnitSize(codePage) > 1; }

}  // namespace

// UTF-8 counts as Unicode although its unit size is 1.
bool IsUnicodeCodePage(int codePage) { return IsWide(codePage) || codePage == codepage::kUtf8; }

size_t CodeUnitSize(int codePage) {
  switch (codePage) {
    case codepage::kUtf16Le:
    case codepage::kUtf16Be: return 2;
    case codepage::kUtf32Le:
    case codepage::kUtf32Be: return 4;
    default: return 1;
  }
}

std::u16string DecodeText(const uint8_t* data, size_t size, int codePage, const CodePages& system) {
  switch (codePage) {
    case codepage::kUtf16Le: return DecodeUtf16(data, size, false);
    case codepage::kUtf16Be: return DecodeUtf16(data, size, true);
    case codepage::kUtf32Le: return DecodeUtf32(data, size, false);
    case codepage::kUtf32Be: return DecodeUtf32(data, size, true);
    default: break;
  }
  // A NUL among the last four characters is tolerated: in a text of 10 characters, a NUL at index
  // 5 or earlier returns the marker, while one at index 6 or later passes; a text of four
  // characters or fewer is never checked.
  std::u16string text = system.Decode(data, size, codePage);
  // A NUL inside ANSI text means the bytes were not ANSI text at all.
  if (codePage == codepage::kAnsi && text.size() > 4 && text.find(u'\0') < text.size() - 4)
    return std::u16string(kAnsiReadError);
  return text;
}

bool IsReadErrorMarker(std::u16string_view text) { return text == kUtf32ReadError || text == kAnsiReadError; }

int MarkedCodePage(const uint8_t* b, size_t n, size_t& markLength) {
  markLength = 0;
  int codePage = codepage::kDefault;
  // The UTF-32 little-endian mark is tried before the UTF-16 one because both begin with FF FE, so
  // FF FE 00 00 reads as UTF-32; unmarked data gives kDefault with a length of 0.
  if (n >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) {
    codePage = codepage::kUtf32Le, markLength = 4;
  } else if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    codePage = codepage::kUtf16Le, markLength = 2;
  } else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    codePage = codepage::kUtf16Be, markLength = 2;
  } else if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    codePage = codepage::kUtf8, markLength = 3;
  } else if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) {
    codePage = codepage::kUtf32Be, markLength = 4;
  }
  return codePage;
}

DecodedText DecodeTextBuffer(const Bytes& bytes, const CodePages& system, int codePage) {
  // An explicit code page skips mark detection, so any mark in the bytes is decoded as text, and
  // the text is not cut at a NUL.
  if (codePage != codepage::kDefault) return {DecodeText(bytes.data(), bytes.size(), codePage, system), codePage};
  size_t markLength = 0;
  const int marked = MarkedCodePage(bytes.data(), bytes.size(), markLength);
  DecodedText result;
  // Unmarked bytes are decoded as ANSI; the mark bytes themselves are skipped.
  result.codePage = marked == codepage::kDefault ? codepage::kAnsi : marked;
  result.text = DecodeText(bytes.data() + markLength, bytes.size() - markLength, result.codePage, system);
  // The text ends at its first NUL: "AB\0C" gives "AB".
  if (const size_t nul = result.text.find(u'\0'); nul != std::u16string::npos) result.text.resize(nul);
  return result;
}

Bytes ByteOrderMark(int codePage) {
  switch (codePage) {
    case codepage::kUtf16Le: return {0xFF, 0xFE};
    case codepage::kUtf16Be: return {0xFE, 0xFF};
    case codepage::kUtf8: return {0xEF, 0xBB, 0xBF};
    case codepage::kUtf32Le: return {0xFF, 0xFE, 0, 0};
    case codepage::kUtf32Be: return {0, 0, 0xFE, 0xFF};
    default: return {};
  }
}

Bytes LineEnd(int codePage) {
  // Byte code pages, UTF-8 included, end lines with 0D 0A; wide ones write each as a unit, e.g. 0D
  // 00 0A 00 for UTF-16 little-endian.
  if (!IsWide(codePage)) return {0x0D, 0x0A};
  Bytes out;
  AppendUnit(out, 0x0D, codePage);
  AppendUnit(out, 0x0A, codePage);
  return out;
}

Bytes EncodeText(std::u16string_view text, int codePage, const CodePages& system) {
  // No byte-order mark is added here; the wide forms are built unit by unit.
  if (!IsWide(codePage)) return system.Encode(text, codePage);
  Bytes out;
  out.reserve(text.size() * CodeUnitSize(codePage));
  for (const char16_t unit : text) AppendUnit(out, unit, codePage);
  return out;
}

EncodingDetector::EncodingDetector(uint64_t total) : total_(total) {}

// Chunks may arrive in any sizes, in order; false once an invalid UTF-8 byte found after probing
// has ended the scan, and later chunks are then ignored.
bool EncodingDetector::Feed(const uint8_t* data, size_t size) {
  if (ended_) return false;
  window_.insert(window_.end(), data, data + size);
  // Offsets are absolute. A byte waits until the three after it have arrived: with a total of 10
  // and 6 bytes fed, bytes 0 to 2 are stepped and byte 3 waits.
  const uint64_t available = std::min<uint64_t>(windowStart_ + window_.size(), total_);
  // A byte is taken once the three after it are there (or the data ends).
  while (!ended_ && next_ < available && (next_ + 3 < available || available == total_)) Step();
  // The three bytes before the next one stay for the look back.
  const uint64_t keepFrom = next_ > 3 ? next_ - 3 : 0;
  // With next_ at 10, bytes before offset 7 are erased and windowStart_ moves to 7, so the three
  // bytes behind the next one stay for probes that look back.
  if (keepFrom > windowStart_) {
    window_.erase(window_.begin(), window_.begin() + static_cast<ptrdiff_t>(keepFrom - windowStart_));
    windowStart_ = keepFrom;
  }
  return !ended_;
}

// Each byte may first trigger a probe (at offset 0, and at every space, LF or CR while probing)
// and then advances the UTF-8 check.
void EncodingDetector::Step() {
  const uint64_t at = next_++;
  const uint8_t b = At(at);
  if (probing_ && (at == 0 || b == 0x20 || b == 0x0A || b == 0x0D)) Probe(at);

  if (pending_ > 0) {
    // Continuation bytes 80 to BF count down the open sequence, and the sequence counts as good
    // once its last byte arrives.
    if (b >= 0x80 && b <= 0xBF) {
      if (--pending_ == 0) lastSequenceGood_ = true;
      return;
    }
    // Cut short; the byte that cut it is looked at afresh.
    pending_ = 0;
    // While probing goes on, the check continues past a bad sequence; once probing is over, the
    // first bad sequence ends the scan.
    invalidSeen_ = true;
    lastSequenceGood_ = false;
    if (!probing_) {
      ended_ = true;
      return;
    }
  }
  // ASCII bytes leave lastSequenceGood_ as it was.
  if (b < 0x80) return;
  // Lead bytes C0 to DF, E0 to EF and F0 to F7 open sequences of 1, 2 and 3 continuation bytes;
  // any other byte of 80 or above, such as a stray continuation byte or F8 to FF, is invalid.
  if (b >= 0xC0 && b <= 0xDF) {
    pending_ = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    pending_ = 2;
  } else if (b >= 0xF0 && b <= 0xF7) {
    pending_ = 3;
  } else {
    invalidSeen_ = true;
    lastSequenceGood_ = false;
    if (!probing_) ended_ = true;
  }
}

// The probe at offset 0 reads the first four bytes for zero patterns; later probes at spaces and
// line breaks look at the zero bytes beside that byte, and any verdict stops probing.
void EncodingDetector::Probe(uint64_t at) {
  if (at == 0) {
    if (total_ < 2) return;
    const uint8_t b0 = At(0), b1 = At(1);
    const bool four = total_ >= 4;  // three bytes follow the first
    const uint8_t b2 = total_ > 2 ? At(2) : 0, b3 = four ? At(3) : 0;
    // 00 41 00 42 gives UTF-16 BE, 00 00 00 41 UTF-32 BE, 41 00 42 00 UTF-16 LE, and both 41 00 00
    // 00 and 41 42 00 00 give UTF-32 LE.
    if (b0 == 0) {
      if (b1 != 0 && (!four || (b2 == 0 && b3 != 0))) verdict_ = codepage::kUtf16Be;
      if (b1 == 0 && four && b3 != 0) verdict_ = codepage::kUtf32Be;
    } else if (b1 == 0) {
      if (!four || (b2 != 0 && b3 == 0)) verdict_ = codepage::kUtf16Le;
      if (four && b2 == 0 && b3 == 0) verdict_ = codepage::kUtf32Le;
    } else if (four && b2 == 0 && b3 == 0) {
      verdict_ = codepage::kUtf32Le;
    }
  } else {
    // The sixth probe only ends probing.
    if (++probes_ == 6) {
      probing_ = false;
      return;
    }
    // Even offsets look at the bytes after, odd ones at the bytes before,
    // nearest first.
    const bool even = at % 2 == 0;
    // near counts the bytes on the side being looked at, at most three; fewer only near either end
    // of the data.
    const uint64_t near = even ? std::min<uint64_t>(3, total_ - 1 - at) : std::min<uint64_t>(3, at);
    auto nth = [&](uint64_t k) { return even ? At(at + k) : At(at - k); };
    bool wide32 = false, wide16 = false;
    if (near == 3) {
      // In the UTF-16 LE bytes 41 00 20 00 42 00, the space at even offset 2 is followed by 00 and
      // then 42, giving UTF-16 LE; in the BE bytes 00 41 00 20, the space at odd offset 3 is
      // preceded by 00 and then 41, giving UTF-16 BE.
      wide32 = nth(1) == 0 && nth(2) == 0 && nth(3) == 0;
      wide16 = nth(1) == 0 && nth(2) != 0;
    } else if (near >= 1) {
      wide16 = nth(1) == 0;
    }
    if (wide32) verdict_ = even ? codepage::kUtf32Le : codepage::kUtf32Be;
    if (wide16) verdict_ = even ? codepage::kUtf16Le : codepage::kUtf16Be;
  }
  if (verdict_ != codepage::kDefault) probing_ = false;
}

// A completed final UTF-8 sequence wins over the probes: UTF-8 without invalid bytes, ANSI with
// them. Pure ASCII never completes a sequence, so it reads as ANSI unless a probe reached a
// verdict.
int EncodingDetector::Result() const {
  if (lastSequenceGood_) return invalidSeen_ ? codepage::kAnsi : codepage::kUtf8;
  return verdict_ != codepage::kDefault ? verdict_ : codepage::kAnsi;
}

// The whole buffer is fed at once with the total equal to its size, so every byte is stepped
// unless an invalid one ends the scan.
int DetectEncoding(const uint8_t* data, size_t size) {
  EncodingDetector detector(size);
  detector.Feed(data, size);
  return detector.Result();
}

}  // namespace kvo
