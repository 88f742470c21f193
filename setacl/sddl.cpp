/*
 * Splits SDDL text into its owner, group, DACL and SACL parts, and checks SID text. A part starts
 * at O, G, D or S followed by a colon, and ends where the next such pair appears outside
 * parentheses. Each part may appear once, in any order; empty text succeeds with no parts present.
 */
#include "setacl/sddl.h"

#include "setacl/security_access.h"

namespace kvo::setacl {

namespace {

unsigned PartOf(char16_t letter) {
  switch (letter) {
    case u'O':
      return kOwner;
    case u'G':
      return kGroup;
    case u'D':
      return kDacl;
    case u'S':
      return kSacl;
    default:
      return 0;
  }
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

bool SplitSddl(std::u16string_view sddl, SddlParts& parts) {
  parts = {};
  size_t i = 0;
  while (i < sddl.size()) {
    const unsigned part = PartOf(sddl[i]);
    // Fails on an unknown letter, a letter without its colon, or a part given twice.
    if (part == 0 || i + 1 >= sddl.size() || sddl[i + 1] != u':' || (parts.present & part)) return false;
    const size_t start = i + 2;
    size_t end = start;
    int depth = 0;
    for (; end < sddl.size(); ++end) {
      const char16_t c = sddl[end];
      // Control characters are refused anywhere in a value.
      if (c < 0x20) return false;
      if (c == u'(') ++depth;
      if (c == u')' && --depth < 0) return false;
      // "O:BAG:SYD:AI(A;;0x1;;;S-1-1-0)" splits into owner "BA", group "SY" and DACL
      // "AI(A;;0x1;;;S-1-1-0)". A "D:" inside the parentheses would not cut the DACL.
      if (depth == 0 && PartOf(c) != 0 && end + 1 < sddl.size() && sddl[end + 1] == u':') break;
    }
    if (depth != 0) return false;
    const std::u16string_view value = sddl.substr(start, end - start);
    parts.present |= part;
    (part == kOwner ? parts.owner : part == kGroup ? parts.group : part == kDacl ? parts.dacl : parts.sacl) = value;
    i = end;
  }
  return true;
}

bool IsSidText(std::u16string_view text) {
  // Needs "S-1-" in either case of S, then groups of digits joined by single dashes: "S-1-5-18"
  // passes, while "S-1--5" and "S-1-5-" fail. The length of each group is not limited.
  if (text.size() < 5 || (text[0] != u'S' && text[0] != u's') || text.substr(1, 3) != u"-1-") return false;
  bool digitSeen = false;
  for (char16_t c : text.substr(4)) {
    if (IsDigit(c)) {
      digitSeen = true;
    } else if (c == u'-' && digitSeen) {
      digitSeen = false;
    } else {
      return false;
    }
  }
  return digitSeen;
}

}  // namespace kvo::setacl
