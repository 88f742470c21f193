/*
 * Holds small UTF-16 helpers: case is folded for ASCII only, numbers become decimal or hex text,
 * patterns are filled, text is split, and report lines are encoded to bytes.
 */
#include "setacl/strings.h"

namespace kvo::setacl {

char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool EqualsAscii(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

bool StartsWithAscii(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && EqualsAscii(text.substr(0, prefix.size()), prefix);
}

// Digits are put in front one at a time, least significant first; the do loop makes 0 give "0".
std::u16string Decimal(uint32_t value) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

std::u16string Hex(uint32_t value, int digits) {
  std::u16string text;
  // The loop runs while digits remain or fewer than `digits` have been written. Example: Hex(0x1A,
  // 4) gives "001A", and Hex(0, 0) gives an empty string.
  for (int shown = 0; value != 0 || shown < digits; ++shown, value >>= 4)
    text.insert(text.begin(), u"0123456789ABCDEF"[value & 0xF]);
  return text;
}

std::u16string Fill(std::u16string_view pattern, std::u16string_view one, std::u16string_view two) {
  std::u16string text;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // A "%" not followed by 1 or 2 is kept as it is. Inserted text is not scanned again, so a "%1"
    // inside `one` stays as written.
    if (pattern[i] == u'%' && i + 1 < pattern.size() && (pattern[i + 1] == u'1' || pattern[i + 1] == u'2')) {
      text += pattern[i + 1] == u'1' ? one : two;
      ++i;
    } else {
      text += pattern[i];
    }
  }
  return text;
}

// Example: "a,,b" gives "a", "" and "b"; empty text gives one empty piece.
std::vector<std::u16string_view> Split(std::u16string_view text, char16_t separator) {
  std::vector<std::u16string_view> pieces;
  for (;;) {
    const size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::u16string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

Bytes EncodeLines(const std::vector<std::u16string>& lines) {
  // FF FE is the little-endian byte-order mark; each UTF-16 unit is then written low byte first.
  Bytes bytes{0xFF, 0xFE};
  auto put = [&bytes](char16_t c) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  };
  for (const auto& line : lines) {
    for (char16_t c : line) put(c);
    put(u'\r');
    put(u'\n');
  }
  return bytes;
}

}  // namespace kvo::setacl
