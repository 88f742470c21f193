// The engine's entry point on Windows.
#include <windows.h>

#include "platform/win32/system_library.h"
#include "platform/win32/win32_platform.h"
#include "startup/startup.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything can load a library: nothing from the package's folder or
  // the working folder may be loaded in its place.
  kvo::win32::HardenLibrarySearch();

  kvo::win32::Win32WizardWindow wizard;
  kvo::win32::Win32PatchWindow patch;
  kvo::win32::Win32MissingRequirementWindow missingRequirement;
  kvo::win32::Win32Platform platform(wizard, patch, missingRequirement);
  const int32_t exitCode = kvo::RunEngine(platform.Get());
  ExitProcess(static_cast<UINT>(exitCode));
}
