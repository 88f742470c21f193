// The program's name made fit for file names and registry value names.
#pragma once

#include <string>
#include <string_view>

namespace kvo {

// NAME without the characters that file names must not hold (and without the
// ones Windows refuses anyway: "|" and control characters).
std::u16string SafeProgramName(std::u16string_view name);

}  // namespace kvo
