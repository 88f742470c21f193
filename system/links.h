// The shortcuts of an install: each LINKS item made into a shell link
// (".lnk") or an internet shortcut (".url") in its place, and every link that
// the install created listed for the uninstaller.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kvo {

struct RunContext;
struct LinkItem;

// The wizard's check boxes that can refuse a link, as bits.
namespace link_gate {
inline constexpr int kDesktop = 1;
inline constexpr int kStartMenu = 2;
inline constexpr int kPrograms = 4;
}  // namespace link_gate

struct LinkKeyword {
  std::u16string_view keyword;  // "DESKTOPUSER", ...
  int csidl;
  std::optional<int> userCsidl;  // an ALL keyword's first fallback
  std::u16string_view fallbackTail;  // below the Windows folder, the last resort
  int gates;
  std::u16string_view logLine;
};

// Where a location puts its link: a keyword (the last one of the table that
// the location holds) with the sub-path after it, or a folder path.
struct LinkPlace {
  const LinkKeyword* keyword = nullptr;
  std::u16string subPath;  // as written, with its leading backslash
  int gates = 0;
};
LinkPlace FindLinkPlace(std::u16string_view location);

// The keyword's special folder, looked up as the user the install is made
// for; when it cannot be found, the keyword's fallbacks.
std::u16string KeywordFolder(RunContext& ctx, const LinkKeyword& keyword);

// The group that the patched installation has in `programsFolder`: named
// after its display name, else after its NAME. nullopt when neither exists
// or no installation was found.
std::optional<std::u16string> PatchedProgramGroup(RunContext& ctx, std::u16string_view programsFolder);

// The first of "NAME (2)" to "NAME (500)" that `taken` refuses; nullopt when
// all are taken.
std::optional<std::u16string> RenamedLinkName(std::u16string_view name,
                                              const std::function<bool(std::u16string_view)>& taken);

// The description and working folder that a shell link to `target` gets when
// none is given: the link's file name without ".LNK", and the target's folder.
std::u16string LinkDescription(std::u16string_view linkPath);
std::u16string TargetFolder(std::u16string_view target);

// Creates the links of ctx.records.links and appends each one it created to
// ExtraUninstallFiles, and each folder it made to the created folders. A link
// that cannot be made is logged and the others go on; a failure of another
// kind ends the step with the major-error block, and the install goes on.
void ProcessLinks(RunContext& ctx);

}  // namespace kvo
