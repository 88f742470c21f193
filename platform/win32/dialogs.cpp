#include <windows.h>
#include <commctrl.h>

#include "platform/win32/system_library.h"
#include "platform/win32/win32_platform.h"

namespace kvo::win32 {

int Win32Dialogs::ShowMessage(const MessageRequest& request) {
  UINT style = request.buttons == MessageButtons::YesNo ? MB_YESNO : MB_OK;
  switch (request.icon) {
    case MessageIcon::Information: style |= MB_ICONINFORMATION; break;
    case MessageIcon::Warning: style |= MB_ICONWARNING; break;
    case MessageIcon::Error: style |= MB_ICONERROR; break;
    case MessageIcon::Question: style |= MB_ICONQUESTION; break;
    case MessageIcon::None: break;
  }
  style |= request.systemModal ? MB_SYSTEMMODAL : MB_SETFOREGROUND;
  return MessageBoxW(nullptr, Wide(request.text).c_str(), Wide(request.title).c_str(), style);
}

bool Win32Dialogs::InitCommonControls() {
  using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  const auto init = SystemFunction<InitFn>(L"comctl32.dll", "InitCommonControlsEx");
  if (!init) return false;
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = 8;
  controls.dwICC = ICC_USEREX_CLASSES;
  return init(&controls) != FALSE;
}

}  // namespace kvo::win32
