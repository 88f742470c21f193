// Restarts the computer through the engine's own RestartComputer and the real
// Windows back end. Under Wine a restart ends the session of the test's
// prefix only: every window is asked to end the session and its process is
// ended. This program's hidden window writes what it was asked into
// "restart-seen.txt" beside the program, one line per message, which the
// end-to-end test reads.
#include <windows.h>

#include <string>

#include "inspect/restart.h"
#include "platform/win32/win32_platform.h"

namespace {

constexpr UINT kGiveUpAfterMs = 20000;

void Note(const char* line) {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  path = path.substr(0, path.rfind(L'\\') + 1) + L"restart-seen.txt";
  const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string text = std::string(line) + "\r\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

LRESULT CALLBACK Witness(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_QUERYENDSESSION:
      Note("query");
      return TRUE;
    case WM_ENDSESSION:
      Note(wParam ? "end" : "cancelled");
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = Witness;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"KvoRestartWitness";
  RegisterClassW(&windowClass);
  const HWND window = CreateWindowW(windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr,
                                    instance, nullptr);

  kvo::win32::Win32Platform platform;
  kvo::RestartComputer(platform.Get().system);

  SetTimer(window, 1, kGiveUpAfterMs, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER) break;
    DispatchMessageW(&message);
  }
  Note("no end of session");
  return 1;
}
