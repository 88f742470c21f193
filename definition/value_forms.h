// The value forms of definition lines: the leading-number rule, 16-bit
// integers rounded half to even, and switches.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kvo {

// Blanks are skipped and the longest leading decimal number is taken; a
// value with no leading number reads as 0.
double LeadingNumber(std::u16string_view value);

// The nearest 16-bit integer, an exact half going to the even neighbour;
// nullopt outside -32768..32767.
std::optional<int16_t> RoundToInt16(double number);

// A switch is on when its leading number is not 0.
inline bool SwitchValue(std::u16string_view value) { return LeadingNumber(value) != 0; }

// The whole value (blanks around it allowed) as a decimal number, or nullopt
// when anything else stands in it.
std::optional<double> WholeNumber(std::u16string_view value);

}  // namespace kvo
