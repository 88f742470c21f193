/*
 * Turns definition lines of the form old <TO> new into upgrade items. A line without "<TO>" is
 * dropped. The "<RECURSIVE>" tag is cut from the old side, and each path loses a single leading
 * backslash. A line with an empty path or a ".." part goes to the refused list. A wildcard item
 * whose line names the system folder sets the stop flag but is still kept.
 */
#include "definition/upgrade_lines.h"

#include "platform/text.h"

namespace kvo {

namespace {

// Only a single leading backslash is removed, so "\Data\a.txt" becomes "Data\a.txt" while
// "\\server\x" stays whole. The second trim drops spaces that stood after the removed backslash.
std::u16string PathPart(std::u16string_view text) {
  text = TrimSpaces(text);
  if (text.starts_with(u'\\') && !text.starts_with(u"\\\\")) text.remove_prefix(1);
  return std::u16string(TrimSpaces(text));
}

bool ClimbsOut(std::u16string_view path) {
  for (const auto part : SplitAt(path, u'\\'))
    if (TrimSpaces(part) == u"..") return true;
  return false;
}

}  // namespace

// Only the name after the last backslash is tested, so "logs\*.txt" is a wildcard and "*.d\file"
// is not.
bool UpgradeItem::Wildcard() const {
  const size_t slash = oldPath.rfind(u'\\');
  const std::u16string_view name = std::u16string_view(oldPath).substr(slash == std::u16string::npos ? 0 : slash + 1);
  return name.starts_with(u"*.");
}

UpgradeLines ReadUpgradeLines(const std::vector<std::u16string>& lines, std::u16string_view systemFolder) {
  UpgradeLines out;
  for (const auto& line : lines) {
    const size_t to = FindNoCase(line, u"<TO>");
    if (to == std::u16string::npos) continue;
    UpgradeItem item;
    std::u16string oldText(std::u16string_view(line).substr(0, to));
    // The tag is found without regard to case. Only its first occurrence is erased, and 11 is the
    // length of "<RECURSIVE>".
    if (const size_t recursive = FindNoCase(oldText, u"<RECURSIVE>"); recursive != std::u16string::npos) {
      item.recursive = true;
      oldText.erase(recursive, 11);
    }
    item.oldPath = PathPart(oldText);
    // to + 4 skips the four characters of "<TO>". Only the first "<TO>" splits the line.
    item.newPath = PathPart(std::u16string_view(line).substr(to + 4));
    if (item.oldPath.empty() || item.newPath.empty() || ClimbsOut(item.oldPath) || ClimbsOut(item.newPath)) {
      out.refused.push_back(line);
      continue;
    }
    // The system-folder test looks at the whole line, the new side included.
    if (item.Wildcard() && ((!systemFolder.empty() && ContainsNoCase(line, systemFolder)) ||
                            ContainsNoCase(line, u"<SYSTEMFOLDER32BIT>") || ContainsNoCase(line, u"<SYSTEMFOLDER64BIT>")))
      out.systemFolderWildcard = true;
    out.items.push_back(std::move(item));
  }
  return out;
}

}  // namespace kvo
