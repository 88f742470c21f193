// The few text helpers the permission tool needs. It carries no part of the
// engine's library, so that it stays small and free of exceptions; case is
// folded for ASCII only, which is all its option words and root keys hold.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvo::setacl {

using Bytes = std::vector<uint8_t>;

char16_t AsciiUpper(char16_t c);
bool EqualsAscii(std::u16string_view a, std::u16string_view b);  // ignoring ASCII case
bool StartsWithAscii(std::u16string_view text, std::u16string_view prefix);

std::u16string Decimal(uint32_t value);
std::u16string Hex(uint32_t value, int digits);  // upper case, at least `digits`

// "%1" and "%2" in `pattern` replaced; other text kept.
std::u16string Fill(std::u16string_view pattern, std::u16string_view one, std::u16string_view two = {});

// The pieces between the separators, empty ones included.
std::vector<std::u16string_view> Split(std::u16string_view text, char16_t separator);

// Lines as UTF-16 little-endian with its byte-order mark, each ended by CR LF.
Bytes EncodeLines(const std::vector<std::u16string>& lines);

}  // namespace kvo::setacl
