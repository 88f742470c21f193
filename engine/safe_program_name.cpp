/*
 * Filters a name unit by unit, keeping, in order, only those that are not control characters, DEL
 * or listed in kExcluded.
 */
#include "engine/safe_program_name.h"

namespace kvo {

std::u16string SafeProgramName(std::u16string_view name) {
  constexpr std::u16string_view kExcluded = u" .<>{}[]()!@#$%^&*;:,?/\\'+~`\"|";
  std::u16string safe;
  safe.reserve(name.size());
  for (const char16_t c : name)
    if (c >= 0x20 && c != 0x7F && kExcluded.find(c) == std::u16string_view::npos) safe.push_back(c);
  return safe;
}

}  // namespace kvo
