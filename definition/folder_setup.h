// The computer's standard folders, found at start-up: the temp, Windows and
// system folders, fonts and application data, Program Files and Common
// Files, and the shell folders that folder tokens name.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "platform/folders.h"

namespace kvo {

// The all-users shell folders and their current-user twins.
inline constexpr std::array<std::pair<int, int>, 8> kCommonAndOwnFolders{{
    {csidl::kCommonDesktop, csidl::kDesktop},
    {csidl::kCommonStartMenu, csidl::kStartMenu},
    {csidl::kCommonPrograms, csidl::kPrograms},
    {csidl::kCommonStartup, csidl::kStartup},
    {csidl::kCommonFavorites, csidl::kFavorites},
    {csidl::kCommonDocuments, csidl::kDocuments},
    {csidl::kCommonTemplates, csidl::kTemplates},
    {csidl::kCommonAppData, csidl::kAppData},
}};

struct RunContext;

// Fills the folders of SessionState except Program Files and Common Files,
// each with its fallback when the system names none.
void SetupFolders(RunContext& ctx);

// Fills ProgramFilesFolder and CommonFilesFolder; a 64-bit install takes the
// 64-bit folders that a 32-bit program is not shown.
void FindProgramFiles(RunContext& ctx);

// The shell folder of that number for the thread's identity, or its
// fallback when the shell gives none; empty when neither is known.
std::u16string ShellFolderPath(RunContext& ctx, int csidl);

// `path` lies in `folder` (or is it), without regard to case.
bool IsInFolder(std::u16string_view path, std::u16string_view folder);

}  // namespace kvo
