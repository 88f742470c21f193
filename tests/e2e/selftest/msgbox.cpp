// Stand-in for the engine when checking the robot and the harness: one
// message box, then a known exit code.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    MessageBoxW(nullptr, L"Hello\r\nWorld", L"Title", MB_OK);
    return 7;
}
