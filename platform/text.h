// Text helpers shared by every part of the engine. Text is UTF-16, as Windows
// holds it; conversions to other forms happen only at the platform boundary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvo {

// UTF-8 <-> UTF-16 for literals, host file names and test output. Invalid
// sequences become U+FFFD rather than failing.
std::u16string FromUtf8(std::string_view utf8);
std::string ToUtf8(std::u16string_view text);

// The one upper-casing rule for case-insensitive tests: Latin, Greek and
// Cyrillic letters fold like Windows' CharUpper; everything else is kept.
char16_t UpperChar(char16_t c);
std::u16string ToUpper(std::u16string_view text);

bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
// Position of needle in haystack ignoring case, or npos. An empty needle is
// found at `from`.
size_t FindNoCase(std::u16string_view haystack, std::u16string_view needle, size_t from = 0);
bool ContainsNoCase(std::u16string_view haystack, std::u16string_view needle);
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix);
bool EndsWithNoCase(std::u16string_view text, std::u16string_view suffix);

// Trims spaces only (U+0020), the definition language's notion of trimming.
std::u16string_view TrimSpaces(std::u16string_view text);

std::u16string_view WithoutTrailingBackslash(std::u16string_view path);

// `name` in `folder`, with one backslash between them.
std::u16string InFolder(std::u16string_view folder, std::u16string_view name);

// The pieces between the separators, empty ones included; one piece for a
// text without a separator.
std::vector<std::u16string_view> SplitAt(std::u16string_view text, char16_t separator);

// The lines of a text read whole: LF ends a line, a CR before it is dropped,
// and a last line without an end counts when it holds anything.
std::vector<std::u16string> TextLines(std::u16string_view text);

// Upper-case hexadecimal with at least `digits` digits.
std::u16string Hex(uint32_t value, int digits);
std::u16string Decimal(int64_t value);

}  // namespace kvo
