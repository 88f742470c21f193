// The permission tool's entry point on Windows. A windowed program that makes
// no window: no console flashes up when the engine starts it hidden, and the
// system shows none of its error boxes either.
#include <windows.h>

#include <string>

#include "platform/win32/system_library.h"
#include "setacl/command.h"
#include "setacl/setacl.h"
#include "setacl/win32_security.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // It runs elevated from a temp folder: nothing beside it may be loaded in
  // place of a system library.
  kvo::win32::HardenLibrarySearch();
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);

  std::u16string commandLine;
  for (const wchar_t* c = GetCommandLineW(); *c; ++c) commandLine += static_cast<char16_t>(*c);
  kvo::setacl::Win32Security security;
  kvo::setacl::Win32Files files;
  const int exitCode =
      kvo::setacl::RunSetAcl(kvo::setacl::ArgumentsOfCommandLine(commandLine), security, files);
  ExitProcess(static_cast<UINT>(exitCode));
}
