// The uninstaller's entry point on Windows.
#include <windows.h>

#include "platform/win32/system_library.h"
#include "platform/win32/win32_platform.h"
#include "startup/run_context.h"
#include "uninstaller/uninstaller.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // It may run elevated from the program folder or the temp folder: nothing
  // beside it may be loaded in place of a system library.
  kvo::win32::HardenLibrarySearch();

  kvo::win32::Win32Platform platform;
  kvo::RunContext ctx(platform.Get());
  const int32_t exitCode = kvo::RunUninstaller(ctx);
  ExitProcess(static_cast<UINT>(exitCode));
}
