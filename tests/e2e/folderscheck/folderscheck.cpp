// The engine's start-up on the real system, up to the choice of its window:
// the folders it finds, the installation mode it decides, the definition's
// folder tokens resolved and the default folders with "/D=". Started by the
// end-to-end harness as the package's setup program, with the engine's own
// command line; writes what it found to folders-results.txt in the package
// folder (UTF-8, one "name=value" line each) and exits with the run's exit
// code.
#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/text.h"
#include "platform/win32/system_library.h"
#include "platform/win32/win32_platform.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "startup/shutdown.h"
#include "startup/startup.h"

namespace {

using kvo::RunContext;
using kvo::win32::FromWide;

class Results {
 public:
  void Add(const std::string& name, std::u16string_view value) { text_ += name + "=" + kvo::ToUtf8(value) + "\n"; }
  void Add(const std::string& name, bool value) { Add(name, std::u16string_view(value ? u"1" : u"0")); }
  void Add(const std::string& name, int64_t value) { Add(name, kvo::Decimal(value)); }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// What the system says without the engine in between, for the harness to
// compare with.
std::u16string RawShellFolder(int csidl) {
  std::wstring buffer(MAX_PATH, L'\0');
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, buffer.data()))) return {};
  return FromWide(buffer.c_str());
}

std::u16string RawEnvironment(const wchar_t* name) {
  std::wstring buffer(32768, L'\0');
  buffer.resize(GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size())));
  return FromWide(buffer);
}

void Describe(const RunContext& ctx, Results& out) {
  const auto& s = ctx.session;
  out.Add("IsAdmin", s.IsAdmin);
  out.Add("InstallMode", to_string(s.InstallMode));
  out.Add("InstallScope", static_cast<int64_t>(s.InstallScope));
  out.Add("ImpersonationOn", s.ImpersonationOn);
  out.Add("UacState", static_cast<int64_t>(s.UacState));
  out.Add("ProcessUser", s.ProcessUser);
  out.Add("LoggedOnUser", s.LoggedOnUser);
  out.Add("TempFolder", s.TempFolder);
  out.Add("WindowsFolder", s.WindowsFolder);
  out.Add("SystemFolder", s.SystemFolder);
  out.Add("SystemWow64Folder", s.SystemWow64Folder);
  out.Add("FontsFolder", s.FontsFolder);
  out.Add("CommonAppDataFolder", s.CommonAppDataFolder);
  out.Add("LocalAppDataFolder", s.LocalAppDataFolder);
  out.Add("ProgramFilesFolder", s.ProgramFilesFolder);
  out.Add("CommonFilesFolder", s.CommonFilesFolder);
  out.Add("SystemLocationsUsed", s.SystemLocationsUsed);
  out.Add("DefaultBaseFolder", s.DefaultBaseFolder);
  out.Add("DefaultInstallFolder", s.DefaultInstallFolder);
  out.Add("DesignatedTempFolder", s.DesignatedTempFolder);
  for (size_t i = 0; i < ctx.records.installItems.size(); ++i)
    out.Add("target" + std::to_string(i + 1), ctx.records.installItems[i].TargetPath);
  for (size_t i = 0; i < ctx.records.links.size(); ++i)
    out.Add("link" + std::to_string(i + 1), ctx.records.links[i].Location);
  out.Add("raw.AppData", RawShellFolder(CSIDL_APPDATA));
  out.Add("raw.System", RawShellFolder(CSIDL_SYSTEM));
  out.Add("raw.Windows", RawEnvironment(L"WINDIR"));
  out.Add("raw.ProgramData", RawEnvironment(L"ProgramData"));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  kvo::win32::HardenLibrarySearch();
  kvo::win32::Win32Platform platform;
  RunContext ctx(platform.Get());
  try {
    kvo::FirstStage(ctx);
  } catch (const kvo::RunStopped&) {
  } catch (const std::exception&) {
    ctx.session.ExitCode = -1;
  }
  Results results;
  Describe(ctx, results);
  const std::u16string designated = ctx.session.DesignatedTempFolder;
  const int32_t exitCode = kvo::EndRun(ctx);
  results.Add("exit", static_cast<int64_t>(exitCode));
  results.Add(
      "DesignatedTempFolderRemoved",
      designated.empty() || GetFileAttributesW(kvo::win32::Wide(designated).c_str()) == INVALID_FILE_ATTRIBUTES);

  const std::u16string path = ctx.session.SourceFolder + u"\\folders-results.txt";
  if (FILE* file = _wfopen(kvo::win32::Wide(path).c_str(), L"wb")) {
    fwrite(results.Text().data(), 1, results.Text().size(), file);
    fclose(file);
  }
  ExitProcess(static_cast<UINT>(exitCode));
}
