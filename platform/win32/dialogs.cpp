/*
 * Shows a system message box built from the engine's request, and registers the extended common
 * control classes.
 */
#include <windows.h>
#include <commctrl.h>

#include "platform/win32/win32_platform.h"
#include "platform/win32/window_support.h"

namespace kvo::win32 {

// Returns MessageBoxW's result code. A box that is not system-modal asks to come to the
// foreground.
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

bool Win32Dialogs::InitCommonControls() { return RegisterControlClasses(ICC_USEREX_CLASSES); }

}  // namespace kvo::win32
