// The top level of SDDL text: its owner "O:", group "G:", DACL "D:" and SACL
// "S:" parts, each at most once.
#pragma once

#include <string_view>

namespace kvo::setacl {

struct SddlParts {
  unsigned present = 0;  // Part bits
  std::u16string_view owner, group, dacl, sacl;  // each after its "X:"
};

// False when the text is not a sequence of such parts (or holds a control
// character).
bool SplitSddl(std::u16string_view sddl, SddlParts& parts);

// "S-1-" and then numbers separated by "-".
bool IsSidText(std::u16string_view text);

}  // namespace kvo::setacl
