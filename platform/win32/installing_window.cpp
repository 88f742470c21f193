// InstallMSG: the "Installing" notice of passive runs and patches, shown
// without waiting, with an animated picture of our own when one is given.
// It lives on a thread of its own: the engine's thread is busy copying files
// and would otherwise leave the notice frozen and unreadable to screen readers.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/win32/win32_platform.h"
#include "platform/win32/window_support.h"

namespace kvo::win32 {

namespace {

constexpr wchar_t kClassName[] = L"KvoInstallMsg";
// Sizes from here to kAnimationHeight pass through Px with the window's DPI before use.
constexpr int kWidth = 6210;
constexpr int kHeightWithoutAnimation = 1575;
constexpr int kLabelTop = 240;
constexpr int kAnimationTop = 1080;
constexpr int kAnimationLeft = 15;
constexpr int kAnimationHeight = 660;
constexpr int kLabelId = 301;
constexpr int kAnimationId = 302;
constexpr UINT_PTR kFrameTimer = 1;
// Posted by the destructor from another thread; it is the only way the window is destroyed and its
// thread ends.
constexpr UINT kCloseMessage = WM_APP + 1;

}  // namespace

// Shared by the calling thread and the notice thread. The notice thread writes the window handles,
// and the ready event orders those writes before the caller stores the object.
struct Win32Dialogs::Installing {
  InstallingWindow spec;
  HWND window = nullptr;
  HWND label = nullptr;
  HWND picture = nullptr;
  HFONT font = nullptr;
  Animation animation;
  size_t frame = 0;
  HANDLE thread = nullptr;
  HANDLE ready = nullptr;

  // Posting kCloseMessage ends the notice thread's message loop, and the wait keeps the object
  // alive until the thread no longer uses it. If Create failed, window is null and the thread has
  // already returned.
  ~Installing() {
    if (thread) {
      if (window) PostMessageW(window, kCloseMessage, 0, 0);
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
    if (ready) CloseHandle(ready);
    if (font) DeleteObject(font);
  }
};

namespace {

using Installing = Win32Dialogs::Installing;

// This is null until Create stores the pointer, so messages sent during CreateWindowExW go to
// DefWindowProcW.
Installing* From(HWND window) { return reinterpret_cast<Installing*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

// The frame wraps: with 3 frames, frame 2 goes back to 0. SetTimer with the same id replaces the
// running timer, so each frame waits its own delay.
void NextFrame(Installing& n) {
  if (n.animation.frames.empty()) return;
  n.frame = (n.frame + 1) % n.animation.frames.size();
  InvalidateRect(n.picture, nullptr, FALSE);
  SetTimer(n.window, kFrameTimer, n.animation.delaysMs[n.frame], nullptr);
}

// Centres the frame in the control. For a 400-pixel control and a 300-pixel frame, left is 50. A
// frame wider than the control is clamped to the left edge.
void OnDrawItem(Installing& n, const DRAWITEMSTRUCT& item) {
  FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
  if (n.animation.frames.empty()) return;
  const int left = (item.rcItem.right - item.rcItem.left - n.animation.width) / 2;
  DrawPicture(item.hDC, n.animation.frames[n.frame], item.rcItem.left + std::max(0, left), item.rcItem.top,
              n.animation.width, n.animation.height);
}

LRESULT CALLBACK InstallingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Installing* n = From(window);
  if (!n) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_TIMER:
      if (wParam == kFrameTimer) NextFrame(*n);
      return 0;
    case WM_DRAWITEM:
      OnDrawItem(*n, *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_SETCURSOR:
      // The window has no close box, so the notice cannot be dismissed by the user.
      SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));  // the hourglass
      return TRUE;
    case WM_CLOSE:
      return 0;  // no close box: the install ends it
    case kCloseMessage:
      DestroyWindow(window);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// Runs with the notice thread's window. It rebuilds the font for the window's DPI before
// measuring, because the wrapped height depends on that font.
void LayOut(Installing& n) {
  const int dpi = WindowDpi(n.window);
  if (n.font) DeleteObject(n.font);
  n.font = MakeFont(n.spec.font, dpi, true);
  SendMessageW(n.label, WM_SETFONT, reinterpret_cast<WPARAM>(n.font), FALSE);

  const std::wstring text = Wide(n.spec.text);
  HDC dc = GetDC(n.window);
  const HGDIOBJ old = SelectObject(dc, n.font);
  RECT box{0, 0, Px(kWidth - 360, dpi), 0};
  // DT_CALCRECT measures without drawing. It keeps the width and sets box.bottom to the wrapped
  // height.
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(n.window, dc);
  const int labelHeight = box.bottom - box.top;
  MoveWindow(n.label, Px(120, dpi), Px(kLabelTop, dpi), Px(kWidth - 360, dpi), labelHeight, TRUE);

  const bool animated = !n.animation.frames.empty();
  int height = Px(kHeightWithoutAnimation, dpi);
  // The window grows with a label that wraps, and with the animation below it.
  const int labelBottom = Px(kLabelTop, dpi) + labelHeight;
  // The animation sits at its usual place unless a tall label reaches it, and then it moves down
  // to stay 120 below the label.
  int animationTop = std::max(Px(kAnimationTop, dpi), labelBottom + Px(120, dpi));
  if (animated) {
    const int pictureHeight = std::max(Px(kAnimationHeight, dpi), n.animation.height);
    MoveWindow(n.picture, Px(kAnimationLeft, dpi), animationTop, Px(kWidth - 120, dpi), pictureHeight, TRUE);
    height = std::max(height, animationTop + pictureHeight + Px(600, dpi));
  } else {
    height = std::max(height, labelBottom + Px(900, dpi));
  }
  ShowWindow(n.picture, animated ? SW_SHOW : SW_HIDE);

  // The notice is centred in the work area of the monitor that holds it.
  const RECT area = WorkArea(n.window);
  const int width = Px(kWidth, dpi);
  SetWindowPos(n.window, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Runs on the notice thread, so the window belongs to that thread and only its message loop serves
// the window.
bool Create(Installing& n) {
  const InstallingWindow& spec = n.spec;
  n.window = CreateWindowExW(WS_EX_DLGMODALFRAME, kClassName, Wide(spec.title).c_str(), WS_POPUP | WS_CAPTION, 0,
                             0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!n.window) return false;
  // The pointer is stored before LayOut and the first timer, because InstallingProc reaches the
  // state only through it.
  SetWindowLongPtrW(n.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&n));
  SetEngineIcon(n.window);
  n.label = CreateChild(n.window, kLabelId, L"STATIC", spec.text, WS_VISIBLE | SS_CENTER | SS_NOPREFIX);
  // This control stays hidden unless LayOut finds frames to show.
  n.picture = CreateChild(n.window, kAnimationId, L"STATIC", u"", SS_OWNERDRAW);
  LayOut(n);
  ShowWindow(n.window, SW_SHOW);
  UpdateWindow(n.window);
  if (!n.animation.frames.empty()) SetTimer(n.window, kFrameTimer, n.animation.delaysMs[0], nullptr);
  return true;
}

DWORD WINAPI NoticeThread(void* parameter) {
  Installing& n = *static_cast<Installing*>(parameter);
  const bool shown = Create(n);
  // The event is set on failure too, so ShowInstalling's wait always returns.
  SetEvent(n.ready);
  if (!shown) return 0;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

}  // namespace

// Replaces any notice already up. HideInstalling joins that notice's thread before a new one
// starts.
void Win32Dialogs::ShowInstalling(const InstallingWindow& spec) {
  HideInstalling();
  RegisterWindowClass(kClassName, InstallingProc);
  auto n = std::make_shared<Installing>();
  n->spec = spec;
  // Errors in the animation leave the notice without one.
  if (!spec.animationFile.empty()) n->animation = LoadGifFile(Wide(spec.animationFile));
  n->ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // If the event or the thread cannot be made, n is destroyed on return and no notice is shown.
  if (!n->ready) return;
  // The thread gets a raw pointer. installing_ keeps the object alive until HideInstalling, and
  // the destructor joins the thread before freeing it.
  n->thread = CreateThread(nullptr, 0, NoticeThread, n.get(), 0, nullptr);
  if (!n->thread) return;
  // The notice is on screen before the work it announces begins.
  WaitForSingleObject(n->ready, INFINITE);
  installing_ = std::move(n);
}

void Win32Dialogs::HideInstalling() { installing_.reset(); }

void Win32Dialogs::ProcessPendingMessages() { PumpPendingMessages(); }

}  // namespace kvo::win32
