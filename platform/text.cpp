/*
 * Converts between UTF-8 and UTF-16 one code point at a time through the two Append helpers,
 * turning bad input into U+FFFD instead of failing. Every no-case test folds both sides through
 * UpperChar, so searches, comparisons and ToUpper agree. The other functions split, trim and
 * format text, returning views into their input or new strings.
 */
#include "platform/text.h"

namespace kvo {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Above the BMP a surrogate pair is written: U+1F600 less 0x10000 is 0xF600, giving 0xD800+0x3D =
// 0xD83D and 0xDC00+0x200 = 0xDE00.
void AppendUtf16(std::u16string& out, uint32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::u16string FromUtf8(std::string_view in) {
  std::u16string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    const auto b = static_cast<unsigned char>(in[i]);
    // The lead byte's high bits give the count of continuation bytes (110xxxxx one, 1110xxxx two,
    // 11110xxx three); a stray continuation byte or 0xF8 and up gives -1.
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    // On a bad lead, a sequence running past the end, a broken continuation or a value above
    // 0x10FFFF, only the lead byte is consumed, so the bytes after it are decoded afresh.
    if (extra < 0 || i + extra >= in.size()) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    uint32_t cp = extra == 0 ? b : b & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(in[i + k]);
      if ((c & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok || cp > 0x10FFFF) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    AppendUtf16(out, cp);
    i += extra + 1;
  }
  return out;
}

std::string ToUtf8(std::u16string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    uint32_t cp = in[i];
    // A high surrogate followed by a low one makes one code point: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600. An unpaired surrogate becomes U+FFFD.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// Maps one unit to one unit by ranges, so no fold changes a string's length; 0xE9 becomes 0xC9,
// and final sigma 0x3C2 becomes 0x3A3 like ordinary sigma.
char16_t UpperChar(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  // Latin-1: à..þ except ÷; ÿ has its capital in Latin Extended-A.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  if (c == 0xFF) return 0x178;
  if (c == 0xB5) return 0x39C;
  // Latin Extended-A: pairs with the capital at the even code point, except
  // the ranges that pair the other way round.
  if (c >= 0x100 && c <= 0x17F) {
    // In these two runs the capital sits at the odd code point, so 0x13A steps down to 0x139;
    // elsewhere an odd unit steps down, as 0x101 to 0x100.
    const bool oddCapitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c == 0x131 ? u'I' : c;
    if (oddCapitals) return (c % 2 == 0) ? static_cast<char16_t>(c - 1) : c;
    return (c % 2 == 1) ? static_cast<char16_t>(c - 1) : c;
  }
  // Greek.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 32);
  if (c == 0x3C2) return 0x3A3;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return static_cast<char16_t>(c - 37);
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return static_cast<char16_t>(c - 63);
  // Cyrillic.
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
  // From 0x460 the odd units are the small letters, except the signs 0x482..0x489; in 0x4C1..0x4CE
  // the pairing flips, so odd units there are kept and even ones step down below.
  if (c >= 0x460 && c <= 0x4FF && c % 2 == 1 && !(c >= 0x482 && c <= 0x489)) {
    if (c >= 0x4C1 && c <= 0x4CE) return c % 2 == 0 ? static_cast<char16_t>(c - 1) : c;
    return static_cast<char16_t>(c - 1);
  }
  if (c >= 0x4C2 && c <= 0x4CE && c % 2 == 0) return static_cast<char16_t>(c - 1);
  // Full-width Latin.
  if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 32);
  return c;
}

std::u16string ToUpper(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) c = UpperChar(c);
  return out;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

// Each start is screened by its folded first unit before the full comparison. A `from` past the
// end gives npos; an empty needle returns `from`, even at the end.
size_t FindNoCase(std::u16string_view haystack, std::u16string_view needle, size_t from) {
  if (from > haystack.size()) return std::u16string_view::npos;
  if (needle.empty()) return from;
  if (needle.size() > haystack.size()) return std::u16string_view::npos;
  const char16_t first = UpperChar(needle[0]);
  for (size_t i = from; i + needle.size() <= haystack.size(); ++i) {
    if (UpperChar(haystack[i]) != first) continue;
    if (EqualsNoCase(haystack.substr(i, needle.size()), needle)) return i;
  }
  return std::u16string_view::npos;
}

bool ContainsNoCase(std::u16string_view haystack, std::u16string_view needle) {
  return FindNoCase(haystack, needle) != std::u16string_view::npos;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::u16string_view text, std::u16string_view suffix) {
  return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

std::u16string_view TrimSpaces(std::u16string_view text) {
  const size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string_view::npos) return {};
  const size_t last = text.find_last_not_of(u' ');
  return text.substr(first, last - first + 1);
}

std::u16string_view WithoutTrailingBackslash(std::u16string_view path) {
  while (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  return path;
}

// Always at least one piece: "a,,b" gives a, empty, b, and a trailing separator adds an empty last
// piece.
std::vector<std::u16string_view> SplitAt(std::u16string_view text, char16_t separator) {
  std::vector<std::u16string_view> pieces;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::u16string_view::npos ? end : end - start));
    if (end == std::u16string_view::npos) return pieces;
    start = end + 1;
  }
}

// "a\r\nb\r\n" gives a and b once the empty last piece is dropped; an empty text gives no lines,
// while "\n" gives one empty line.
std::vector<std::u16string> TextLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  for (std::u16string_view piece : SplitAt(text, u'\n')) {
    if (piece.ends_with(u'\r')) piece.remove_suffix(1);
    lines.emplace_back(piece);
  }
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::u16string InFolder(std::u16string_view folder, std::u16string_view name) {
  return std::u16string(WithoutTrailingBackslash(folder)) + u"\\" + std::u16string(name);
}

// Digits come out lowest first and are prepended; `digits` only pads: Hex(0x1A, 4) is "001A",
// Hex(0x12345, 2) is "12345", and zero gives "0".
std::u16string Hex(uint32_t value, int digits) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string out;
  do {
    out.insert(out.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  while (static_cast<int>(out.size()) < digits) out.insert(out.begin(), u'0');
  return out;
}

std::u16string Decimal(int64_t value) { return FromUtf8(std::to_string(value)); }

}  // namespace kvo
