#include "engine/fs/text_codec.h"

namespace kvo {

namespace {

std::u16string DecodeUtf16(const uint8_t* data, size_t size, bool bigEndian) {
  std::u16string out(size / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) {
    const uint8_t lo = data[2 * i + (bigEndian ? 1 : 0)];
    const uint8_t hi = data[2 * i + (bigEndian ? 0 : 1)];
    out[i] = static_cast<char16_t>(lo | (hi << 8));
  }
  return out;
}

// Only the low half of each unit is kept; a unit beyond the 16-bit range is
// a read error, not a character.
std::u16string DecodeUtf32(const uint8_t* data, size_t size, bool bigEndian) {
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

bool IsWide(int codePage) {
  return codePage == codepage::kUtf16Le || codePage == codepage::kUtf16Be || codePage == codepage::kUtf32Le ||
         codePage == codepage::kUtf32Be;
}

}  // namespace

std::u16string DecodeText(const uint8_t* data, size_t size, int codePage, const CodePages& system) {
  switch (codePage) {
    case codepage::kUtf16Le: return DecodeUtf16(data, size, false);
    case codepage::kUtf16Be: return DecodeUtf16(data, size, true);
    case codepage::kUtf32Le: return DecodeUtf32(data, size, false);
    case codepage::kUtf32Be: return DecodeUtf32(data, size, true);
    default: break;
  }
  std::u16string text = system.Decode(data, size, codePage);
  // A NUL inside ANSI text means the bytes were not ANSI text at all.
  if (codePage == codepage::kAnsi && text.size() > 4 && text.substr(0, text.size() - 4).find(u'\0') != std::u16string::npos)
    return std::u16string(kAnsiReadError);
  return text;
}

DecodedText DecodeTextBuffer(const Bytes& bytes, const CodePages& system) {
  const size_t n = bytes.size();
  int codePage = codepage::kAnsi;
  size_t markSize = 0;
  if (n >= 4 && bytes[0] == 0xFF && bytes[1] == 0xFE && bytes[2] == 0 && bytes[3] == 0) {
    codePage = codepage::kUtf32Le, markSize = 4;
  } else if (n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    codePage = codepage::kUtf16Le, markSize = 2;
  } else if (n >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    codePage = codepage::kUtf16Be, markSize = 2;
  } else if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    codePage = codepage::kUtf8, markSize = 3;
  } else if (n >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0xFE && bytes[3] == 0xFF) {
    codePage = codepage::kUtf32Be, markSize = 4;
  }
  DecodedText result;
  result.codePage = codePage;
  result.text = DecodeText(bytes.data() + markSize, n - markSize, codePage, system);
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

Bytes EncodeText(std::u16string_view text, int codePage, const CodePages& system) {
  if (!IsWide(codePage)) return system.Encode(text, codePage);
  Bytes out;
  out.reserve(text.size() * ((codePage == codepage::kUtf32Le || codePage == codepage::kUtf32Be) ? 4 : 2));
  for (const char16_t unit : text) AppendUnit(out, unit, codePage);
  return out;
}

Bytes EncodeLines(const std::u16string_view* lines, size_t count, int codePage, bool withMark,
                  const CodePages& system) {
  Bytes out = withMark ? ByteOrderMark(codePage) : Bytes{};
  const Bytes lineEnd = EncodeText(u"\r\n", codePage, system);
  for (size_t i = 0; i < count; ++i) {
    const Bytes line = EncodeText(lines[i], codePage, system);
    out.insert(out.end(), line.begin(), line.end());
    out.insert(out.end(), lineEnd.begin(), lineEnd.end());
  }
  return out;
}

}  // namespace kvo
