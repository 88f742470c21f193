/*
 * Works out the computer's standard folders at start-up and stores them in the run's session
 * state, each one without its trailing backslash. SetupFolders fills the temp, Windows, system,
 * fonts, application-data and WOW64 folders from the platform's folder queries, and falls back to
 * fixed paths when a query gives nothing. FindProgramFiles fills Program Files and Common Files,
 * and reads the registry's CurrentVersion key in the 64-bit case or when the shell gives no
 * answer. ShellFolderPath asks the shell for a numbered folder; when the answer is empty it builds
 * one from the session folders that the other two functions fill.
 */
#include "definition/folder_setup.h"

#include "engine/fs/file_queries.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "system/registry_views.h"

namespace kvo {

namespace {

// The local-machine key that holds the ProgramFilesDir and CommonFilesDir values.
constexpr std::u16string_view kCurrentVersionKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// Dropping the closing backslash lets callers append "\\tail" without doubling it.
std::u16string Plain(std::u16string_view path) { return std::u16string(WithoutTrailingBackslash(path)); }

// For example, OrElse(u"", u"C:\\WINDOWS") gives the fallback, and any non-empty value comes back
// unchanged.
std::u16string OrElse(std::u16string value, std::u16string_view fallback) {
  return value.empty() ? std::u16string(fallback) : value;
}

// A folder the registry names, when it exists.
std::u16string ExistingFolderValue(RunContext& ctx, std::u16string_view name, RegistryView view) {
  // A value that is missing from the registry becomes the empty string through value_or.
  const std::u16string value =
      Plain(ctx.platform.registry.GetString(RegistryRoot::LocalMachine, kCurrentVersionKey, name, view).value_or(u""));
  // A value that names a folder that is not there gives empty, so callers treat a stale entry the
  // same as a missing one.
  return !value.empty() && FolderExists(ctx, value) ? value : std::u16string();
}

// The fallback of a shell folder that the shell does not name.
std::u16string FallbackFolder(RunContext& ctx, int number) {
  const auto& s = ctx.session;
  // shell asks for another numbered folder, and below builds a path under WindowsFolder.
  const auto shell = [&ctx](int other) { return Plain(ctx.platform.folders.SpecialFolder(other)); };
  const auto below = [&s](std::u16string_view tail) { return s.WindowsFolder + std::u16string(tail); };
  // under keeps a tail from being joined to nothing: under(u"", u"\\Common Files") gives empty,
  // not "\\Common Files".
  const auto under = [](const std::u16string& base, std::u16string_view tail) {
    return base.empty() ? std::u16string() : base + std::u16string(tail);
  };
  switch (number) {
    case csidl::kDesktop:
      return below(u"\\Desktop");
    case csidl::kCommonDesktop:
      // A common folder falls back first to the shell's current-user twin, then to the path under
      // the Windows folder.
      return OrElse(shell(csidl::kDesktop), below(u"\\Desktop"));
    case csidl::kStartMenu:
      return below(u"\\Start Menu");
    case csidl::kCommonStartMenu:
      return OrElse(shell(csidl::kStartMenu), below(u"\\Start Menu"));
    case csidl::kPrograms:
      return below(u"\\Start Menu\\Programs");
    case csidl::kCommonPrograms:
      return OrElse(shell(csidl::kPrograms), below(u"\\Start Menu\\Programs"));
    case csidl::kStartup:
      return below(u"\\Start Menu\\Programs\\Startup");
    case csidl::kCommonStartup:
      return OrElse(shell(csidl::kStartup), below(u"\\Start Menu\\Programs\\Startup"));
    case csidl::kCommonFavorites:
      // Favorites and Templates have no fixed fallback, so the result here can be empty.
      return shell(csidl::kFavorites);
    case csidl::kCommonTemplates:
      return shell(csidl::kTemplates);
    case csidl::kFonts:
      return below(u"\\Fonts");
    case csidl::kProgramFiles:
    case csidl::kProgramFilesX86:
      // Both numbers give the folder that FindProgramFiles stored.
      return s.ProgramFilesFolder;
    case csidl::kProgramFilesCommon:
      return under(s.ProgramFilesFolder, u"\\Common Files");
    case csidl::kProgramFilesCommonX86:
      return OrElse(s.CommonFilesFolder, under(s.ProgramFilesFolder, u"\\Common Files"));
    case csidl::kSystemX86:
      // The WOW64 folder is set only on a 64-bit OS; otherwise the system folder serves.
      return OrElse(s.SystemWow64Folder, s.SystemFolder);
    case csidl::kDocuments:
      return u"C:\\My Documents";
    case csidl::kCommonDocuments:
      return shell(csidl::kDocuments);
    case csidl::kPictures:
      // The fixed path is used only when it exists; otherwise Pictures goes under the shell's
      // Documents folder, or stays empty if that is unknown.
      if (FolderExists(ctx, u"C:\\My Pictures")) return u"C:\\My Pictures";
      return under(shell(csidl::kDocuments), u"\\My Pictures");
    default:
      // Any number without a case here gives empty.
      return {};
  }
}

}  // namespace

// For example, folder "C:\\App\\" becomes base "C:\\App"; then "c:\\app\\x" and "C:\\App" are
// inside it, but "C:\\Apple" is not, because the next character is not a backslash. An empty
// folder contains nothing.
bool IsInFolder(std::u16string_view path, std::u16string_view folder) {
  const std::u16string_view base = WithoutTrailingBackslash(folder);
  if (base.empty() || !StartsWithNoCase(path, base)) return false;
  return path.size() == base.size() || path[base.size()] == u'\\';
}

std::u16string ShellFolderPath(RunContext& ctx, int number) {
  std::u16string path = Plain(ctx.platform.folders.SpecialFolder(number));
  return path.empty() ? FallbackFolder(ctx, number) : path;
}

void SetupFolders(RunContext& ctx) {
  auto& s = ctx.session;
  const auto& folders = ctx.platform.folders;
  s.TempFolder = OrElse(Plain(folders.Temp()), u"C:\\WINDOWS\\TEMP");

  std::u16string windows = Plain(folders.SpecialFolder(csidl::kWindows));
  std::u16string system = Plain(folders.SpecialFolder(csidl::kSystem));
  // When either special-folder query fails, both folders are read again from the plain queries, so
  // the two never come from different sources.
  if (windows.empty() || system.empty()) {
    windows = Plain(folders.Windows());
    system = Plain(folders.System());
  }
  s.WindowsFolder = OrElse(std::move(windows), u"C:\\WINDOWS");
  s.SystemFolder = OrElse(std::move(system), u"C:\\WINDOWS\\SYSTEM");
  s.FontsFolder = OrElse(Plain(folders.SpecialFolder(csidl::kFonts)), u"C:\\WINDOWS\\Fonts");
  // A major version below 6 selects the older profile layout for the fallback.
  s.CommonAppDataFolder =
      OrElse(Plain(folders.SpecialFolder(csidl::kCommonAppData)),
             ctx.os.MajorVersion < 6 ? u"C:\\Documents and Settings\\All Users\\Application Data" : u"C:\\ProgramData");
  // There is no fallback, so this folder can stay empty.
  s.LocalAppDataFolder = Plain(folders.SpecialFolder(csidl::kLocalAppData));
  // Left empty on a 32-bit OS, which makes the kSystemX86 fallback use SystemFolder.
  s.SystemWow64Folder = ctx.os.Is64BitOs ? Plain(folders.SystemWow64()) : std::u16string();
  s.ScratchFolder = s.TempFolder.empty() ? s.SystemFolder : s.TempFolder;
}

void FindProgramFiles(RunContext& ctx) {
  auto& s = ctx.session;
  const auto& folders = ctx.platform.folders;
  std::u16string programFiles = Plain(folders.SpecialFolder(csidl::kProgramFiles));
  std::u16string commonFiles = Plain(folders.SpecialFolder(csidl::kProgramFilesCommon));

  // When a 64-bit install is asked for, a path containing "86" is taken as the redirected x86
  // folder that the 32-bit engine is shown.
  if (ctx.settings.INSTALLAS64BIT && programFiles.find(u"86") != std::u16string::npos) {
    // The 32-bit engine is shown the x86 folders; a 64-bit install wants the others.
    const std::u16string x86 = programFiles;
    // Both values are read through the 64-bit registry view; a value whose folder does not exist
    // comes back empty.
    programFiles = ExistingFolderValue(ctx, u"ProgramFilesDir", RegistryView::Bits64);
    commonFiles = ExistingFolderValue(ctx, u"CommonFilesDir", RegistryView::Bits64);
    // The marker is looked for in the original x86 path. Its absence skips the derivation below.
    const size_t marker = FindNoCase(x86, u"(X86)");
    if ((programFiles.empty() || programFiles.find(u"86") != std::u16string::npos) && marker != std::u16string::npos) {
      // For example, "C:\\Program Files (x86)" is cut before "(X86)" and trimmed, which gives
      // "C:\\Program Files".
      const std::u16string base = Plain(TrimSpaces(std::u16string_view(x86).substr(0, marker)));
      // The derived folder replaces the registry answer only if it exists. Common Files is
      // replaced only if its folder exists too; otherwise the registry answer stays, even if
      // empty.
      if (FolderExists(ctx, base)) {
        programFiles = base;
        if (FolderExists(ctx, base + u"\\Common Files")) commonFiles = base + u"\\Common Files";
      }
    }
  } else if (programFiles.empty()) {
    // Only when the shell gave nothing; the registry is read in the installation's view.
    programFiles = ExistingFolderValue(ctx, u"ProgramFilesDir", InstallationView(ctx));
  }
  s.ProgramFilesFolder = std::move(programFiles);
  s.CommonFilesFolder = std::move(commonFiles);
}

}  // namespace kvo
