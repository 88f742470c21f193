// The uninstaller's command line: the uninstall definition file, quoted or
// not, followed by its switches.
//
//   Uninstall-NAME.exe ["]PATH\KVOun.dat["] [/AUTO] [/NS] [/NR]
//
// /AUTO  no confirmation question
// /NS    silent: no window at all (implies /AUTO)
// /NR    the registry statements are left alone, all but the removal of the
//        program's own uninstall entry: an upgrade has carried them into the
//        new version's uninstall definition file
// /KVOELEVATED  the copy that an uninstaller without administrator rights
//        started elevated for an install made for all users: it does not
//        start another
// /KVOINNER  an uninstall that another uninstaller runs as one of its
//        programs (a patch's, hooked into the patched program's): that one
//        holds "KVOUNINSTALL" for both, so this one neither waits for it nor
//        takes it
//
// /GETSETACL  only writes the permission tool it carries to its temp folder
//        (permission_tool.h)
//
// The program also runs as its own clean-up helper (see self_removal.h):
//
//   kvouninst.exe /KVOCLEANUP "FILE" ["FOLDER"]...
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvo {

struct CleanupRequest {
  std::u16string file;
  std::vector<std::u16string> folders;  // removed when empty, in this order
};

struct UninstallSwitches {
  std::u16string definitionPath;  // without quotes; empty when none was given
  bool automatic = false;
  bool silent = false;
  bool keepRegistry = false;
  bool elevatedCopy = false;
  bool inner = false;
  bool writePermissionTool = false;
  std::optional<CleanupRequest> cleanup;
};

// `arguments` is the command line after the program. Switches are found
// without regard to case, before or after the path; unknown ones are passed
// over.
UninstallSwitches ReadUninstallSwitches(std::u16string_view arguments);

inline constexpr std::u16string_view kCleanupSwitch = u"/KVOCLEANUP";
inline constexpr std::u16string_view kElevatedSwitch = u"/KVOELEVATED";
inline constexpr std::u16string_view kInnerSwitch = u"/KVOINNER";
inline constexpr std::u16string_view kPermissionToolSwitch = u"/GETSETACL";

// The helper's arguments, every path quoted.
std::u16string CleanupArguments(const CleanupRequest& request);

}  // namespace kvo
