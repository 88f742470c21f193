// FadeWelcome: the borderless welcome splash, its fade (Timer1) and the hold
// after it (Timer2).
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/win32/win32_platform.h"
#include "platform/win32/window_support.h"

namespace kvo::win32 {

namespace {

constexpr wchar_t kClassName[] = L"KvoFadeWelcome";
constexpr int kWidth = 6375;
constexpr int kHeight = 2655;
constexpr int kLabelTop = 795;
constexpr int kLabelWidth = 6300;
constexpr int kLabelHeight = 1650;
constexpr int kLabelId = 401;
constexpr UINT_PTR kTimer1 = 1;
constexpr UINT_PTR kTimer2 = 2;
constexpr UINT kFadeMs = 100;
constexpr UINT kHoldMs = 1500;
constexpr COLORREF kYellow = RGB(255, 255, 0);
constexpr int kBorderPx = 3;

}  // namespace

// State of one splash, owned by the shared pointer in splash_ and reached from the window through
// GWLP_USERDATA. tick moves colour on one fade step and returns true when the fade is over; done
// ends the modal loop.
struct Win32Dialogs::Splash {
  SplashWindow spec;
  std::function<bool(SplashColour&)> tick;
  SplashColour colour;
  HWND window = nullptr;
  HWND label = nullptr;
  HFONT font = nullptr;
  HBRUSH background = nullptr;
  bool done = false;
  // Owned by a hidden window of its own, it stays out of the task bar.
  HiddenOwner owner;

  // The window is destroyed before the font and brush it draws with. owner, being a member, is
  // destroyed only after this body, so the splash is gone before its hidden owner.
  ~Splash() {
    if (window) DestroyWindow(window);
    if (font) DeleteObject(font);
    if (background) DeleteObject(background);
  }
};

namespace {

using Splash = Win32Dialogs::Splash;

// Null until RunSplash stores the pointer, so messages sent during CreateWindowExW go to
// DefWindowProcW.
Splash* From(HWND window) { return reinterpret_cast<Splash*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

void Repaint(Splash& s) {
  // A new solid brush is made for each fade step, with the old one deleted first. The whole client
  // is invalidated so OnPaint fills it in the new colour.
  if (s.background) DeleteObject(s.background);
  s.background = CreateSolidBrush(RGB(s.colour.red, s.colour.green, s.colour.blue));
  InvalidateRect(s.window, nullptr, TRUE);
}

void OnTimer(Splash& s, UINT_PTR timer) {
  if (timer == kTimer1) {
    // Every fade tick repaints, the last one included. Once tick reports the end, the fade timer
    // stops and the hold timer starts, so the final colour stays for kHoldMs before done is set.
    const bool over = s.tick(s.colour);
    Repaint(s);
    if (over) {
      KillTimer(s.window, kTimer1);
      SetTimer(s.window, kTimer2, kHoldMs, nullptr);
    }
  } else if (timer == kTimer2) {
    KillTimer(s.window, kTimer2);
    s.done = true;
  }
}

void OnPaint(Splash& s) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(s.window, &paint);
  RECT client;
  GetClientRect(s.window, &client);
  FillRect(dc, &client, s.background ? s.background : GetSysColorBrush(COLOR_BTNFACE));
  // Shape1: the border of width 3.
  HBRUSH frame = CreateSolidBrush(RGB(0, 0, 0));
  for (int i = 0; i < kBorderPx; ++i) {
    RECT edge{client.left + i, client.top + i, client.right - i, client.bottom - i};
    FrameRect(dc, &edge, frame);
  }
  DeleteObject(frame);
  EndPaint(s.window, &paint);
}

LRESULT CALLBACK SplashProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Splash* s = From(window);
  if (!s) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_TIMER:
      OnTimer(*s, wParam);
      return 0;
    case WM_PAINT:
      OnPaint(*s);
      return 0;
    // Nothing is erased here, since OnPaint fills the whole client itself.
    case WM_ERASEBKGND:
      return 1;
    // The label draws yellow text on a transparent background, and the brush returned is the
    // splash's current one, so the label follows the fade.
    case WM_CTLCOLORSTATIC: {
      const HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, kYellow);
      SetBkMode(dc, TRANSPARENT);
      return reinterpret_cast<LRESULT>(s->background ? s->background : GetSysColorBrush(COLOR_BTNFACE));
    }
    // Close requests are swallowed, so only the hold timer ends the splash.
    case WM_CLOSE:
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

void Win32Dialogs::RunSplash(const SplashWindow& spec, std::function<bool(SplashColour&)> tick) {
  // Any splash still held is released first, and its destructor destroys its window.
  HideSplash();
  RegisterWindowClass(kClassName, SplashProc);
  auto s = std::make_shared<Splash>();
  s->spec = spec;
  s->tick = std::move(tick);
  s->window = CreateWindowExW(0, kClassName, L"", WS_POPUP, 0, 0, 0, 0, s->owner.get(), nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  if (!s->window) return;
  SetWindowLongPtrW(s->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s.get()));
  const int dpi = WindowDpi(s->window);
  s->font = MakeFont(spec.font, dpi, true);
  // The label's width is clamped so that it stays inside the border on both sides of the splash.
  s->label = CreateWindowExW(0, L"STATIC", Wide(spec.caption).c_str(), WS_CHILD | WS_VISIBLE | SS_CENTER | SS_NOPREFIX,
                             kBorderPx, Px(kLabelTop, dpi), std::min(Px(kLabelWidth, dpi), Px(kWidth, dpi) - 2 * kBorderPx),
                             Px(kLabelHeight, dpi), s->window,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(kLabelId)), GetModuleHandleW(nullptr),
                             nullptr);
  SendMessageW(s->label, WM_SETFONT, reinterpret_cast<WPARAM>(s->font), FALSE);
  const RECT area = WorkArea(s->window);
  const int width = Px(kWidth, dpi);
  const int height = Px(kHeight, dpi);
  // Centred in the work area: an area 1920 pixels wide and a splash 1000 wide put the left edge at
  // 460, and the height is done the same way.
  SetWindowPos(s->window, HWND_TOP, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, width, height, 0);
  ShowWindow(s->window, SW_SHOW);
  UpdateWindow(s->window);
  SetTimer(s->window, kTimer1, kFadeMs, nullptr);
  // Held in splash_ while the modal loop runs and after it returns, until HideSplash or the next
  // RunSplash releases it.
  splash_ = s;
  RunModal(s->window, s->done, {});
}

void Win32Dialogs::HideSplash() { splash_.reset(); }

}  // namespace kvo::win32
