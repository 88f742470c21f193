// Notice1: the engine's message box as a window of standard controls.
#include <windows.h>

#include <array>
#include <string>

#include "platform/notice_layout.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/window_support.h"

namespace kvo::win32 {

namespace {

namespace layout = notice_layout;

// Window class name under which ShowNotice registers NoticeProc before each notice window is
// created.
constexpr wchar_t kClassName[] = L"KvoNotice1";
// Button i gets id kFirstButtonId + i, so ids 101 to 103 belong to spec buttons 0 to 2, and
// OnCommand gets the index back by subtraction.
constexpr int kFirstButtonId = 101;  // cmdBtn1, cmdBtn2, cmdBtn3 follow
constexpr int kMessageId = 110;
constexpr int kIconId = 111;
constexpr int kCheckId = 112;

// State of one shown notice, held on ShowNotice's stack. Its address sits in the window's
// GWLP_USERDATA so NoticeProc and the key handlers reach it. It owns the fonts and the picture it
// creates.
struct Notice {
  const NoticeWindow* spec = nullptr;
  HWND window = nullptr;
  std::array<HWND, 3> buttons{};
  HWND message = nullptr;
  HWND icon = nullptr;
  HWND check = nullptr;
  HFONT messageFont = nullptr;
  HFONT buttonFont = nullptr;
  HFONT boldFont = nullptr;
  HFONT checkFont = nullptr;
  HBITMAP picture = nullptr;
  int iconPx = 0;
  // Set by Answer; ShowNotice hands it to RunModal with the window.
  bool done = false;
  NoticeAnswer answer;

  ~Notice() { FreeDrawing(); }

  // Deletes and nulls each handle, so repeated calls from each LayOut and then the destructor
  // never delete one object twice.
  void FreeDrawing() {
    for (HFONT* font : {&messageFont, &buttonFont, &boldFont, &checkFont}) {
      if (*font) DeleteObject(*font);
      *font = nullptr;
    }
    if (picture) DeleteObject(picture);
    picture = nullptr;
  }
};

// Yields null before ShowNotice stores the pointer and after it clears it; NoticeProc then falls
// back to DefWindowProcW.
Notice* From(HWND window) { return reinterpret_cast<Notice*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

// Records the answer and only hides the window; it is destroyed in ShowNotice once the modal loop
// sees done. A missing or hidden check box always reports unticked.
void Answer(Notice& n, int result) {
  n.answer.result = result;
  n.answer.checkTicked = n.check && IsWindowVisible(n.check) && IsDlgButtonChecked(n.window, kCheckId) == BST_CHECKED;
  n.done = true;
  ShowWindow(n.window, SW_HIDE);
}

// The close box and Escape: the shown Cancel, the lone OK, or nothing.
void OnClose(Notice& n) {
  // A closeResult of zero means no answer: the close box and Escape then leave the window open.
  if (n.spec->closeResult != 0) Answer(n, n.spec->closeResult);
}

// The focused button answers even when it is not the default. On the check box, Enter toggles it
// as a click would. Elsewhere the first visible default button answers, and with none Enter does
// nothing.
void OnEnter(Notice& n) {
  const HWND focus = GetFocus();
  for (size_t i = 0; i < n.buttons.size(); ++i)
    if (focus == n.buttons[i]) return Answer(n, n.spec->buttons[i].result);
  if (focus == n.check) {
    SendMessageW(n.check, BM_CLICK, 0, 0);
    return;
  }
  for (const auto& button : n.spec->buttons)
    if (button.visible && button.isDefault) return Answer(n, button.result);
}

// With DT_CALCRECT, DrawTextW keeps the given width and sets the bottom to the wrapped text's
// height. It reads n.messageFont, which must already be set.
int MessageHeightPx(Notice& n, int widthPx) {
  const std::wstring text = Wide(n.spec->message);
  HDC dc = GetDC(n.window);
  const HGDIOBJ old = SelectObject(dc, n.messageFont);
  RECT box{0, 0, widthPx, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL | DT_EXPANDTABS);
  SelectObject(dc, old);
  ReleaseDC(n.window, dc);
  return box.bottom - box.top;
}

// Fonts, picture and places for the window's DPI; the window is centred on
// its screen.
void LayOut(Notice& n) {
  const int dpi = WindowDpi(n.window);
  // Old fonts and picture go first, so a DPI change replaces them rather than leaking them.
  n.FreeDrawing();
  n.messageFont = MakeFont(n.spec->messageFont, dpi, false);
  n.buttonFont = MakeFont(n.spec->buttonFont, dpi, false);
  n.boldFont = MakeFont(n.spec->buttonFont, dpi, true);
  n.checkFont = MakeFont(n.spec->checkFont, dpi, false);
  n.iconPx = Px(layout::kIconSize, dpi);
  n.picture = LoadPngResource(Wide(n.spec->iconResource), n.iconPx, n.iconPx);

  const RECT area = WorkArea(n.window);
  const int screenTwips = Twips(area.bottom - area.top, dpi);
  const int textPx = MessageHeightPx(n, Px(layout::kMessageWidth, dpi));
  // notice_layout works in twips, so the measured pixels go back to twips, plus 15, laid out
  // against the work area's height.
  const layout::Layout l = layout::LayOut(Twips(textPx, dpi) + 15, screenTwips);

  SendMessageW(n.message, WM_SETFONT, reinterpret_cast<WPARAM>(n.messageFont), FALSE);
  if (l.messageScrolls) {
    ShowScrollBar(n.message, SB_VERT, TRUE);
  }
  PlaceInTwips(n.message, layout::kMessageLeft, layout::kMessageTop, layout::kMessageWidth, l.messageHeight, dpi);
  PlaceInTwips(n.icon, layout::kIconLeft, layout::kIconTop, layout::kIconSize, layout::kIconSize, dpi);

  // Ends as the left edge of the leftmost visible button; the check box's width runs from
  // kCheckLeft to 120 twips short of it.
  int leftmost = layout::kButtonLeft[0];
  for (size_t i = 0; i < n.buttons.size(); ++i) {
    const NoticeButton& button = n.spec->buttons[i];
    SendMessageW(n.buttons[i], WM_SETFONT, reinterpret_cast<WPARAM>(button.bold ? n.boldFont : n.buttonFont), FALSE);
    PlaceInTwips(n.buttons[i], layout::kButtonLeft[i], l.buttonTop, layout::kButtonWidth, layout::kButtonHeight, dpi);
    if (button.visible) leftmost = std::min(leftmost, layout::kButtonLeft[i]);
  }
  SendMessageW(n.check, WM_SETFONT, reinterpret_cast<WPARAM>(n.checkFont), FALSE);
  PlaceInTwips(n.check, layout::kCheckLeft, l.buttonTop, leftmost - layout::kCheckLeft - 120, layout::kButtonHeight, dpi);

  const int width = Px(layout::kWindowWidth, dpi);
  const int height = Px(l.windowHeight, dpi);
  // Only the vertical offset is clamped at zero, so a window taller than the work area keeps its
  // caption on screen.
  SetWindowPos(n.window, nullptr, area.left + layout::Centred(area.right - area.left, width),
               area.top + std::max(0L, static_cast<LONG>(layout::Centred(area.bottom - area.top, height))), width,
               height, SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(n.window, nullptr, TRUE);
}

// A control's class cannot change after creation, so whether the message scrolls is decided
// beforehand by MessageScrolls.
void CreateControls(Notice& n, bool scrolls) {
  const NoticeWindow& spec = *n.spec;
  n.icon = CreateChild(n.window, kIconId, L"STATIC", u"", WS_VISIBLE | SS_OWNERDRAW);
  // A message taller than the screen scrolls in a read-only text box that
  // still reads as the message.
  n.message = scrolls ? CreateChild(n.window, kMessageId, L"EDIT", spec.message,
                                    WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY)
                      : CreateChild(n.window, kMessageId, L"STATIC", spec.message,
                                    WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL);
  // Tab order: left to right, the check box first.
  n.check = CreateChild(n.window, kCheckId, L"BUTTON", spec.checkCaption,
                        WS_TABSTOP | BS_AUTOCHECKBOX | BS_MULTILINE | (spec.checkVisible ? WS_VISIBLE : 0));
  // Created from index 2 down to 0, so after the check box the tab order reaches button 2 first
  // and button 0 last.
  for (int i = 2; i >= 0; --i) {
    const NoticeButton& button = spec.buttons[i];
    DWORD style = WS_TABSTOP | (button.isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    if (button.visible) style |= WS_VISIBLE;
    n.buttons[i] = CreateChild(n.window, kFirstButtonId + i, L"BUTTON", button.caption, style);
  }
}

void OnDrawItem(Notice& n, const DRAWITEMSTRUCT& item) {
  if (item.CtlID != kIconId) return;
  FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
  DrawPicture(item.hDC, n.picture, item.rcItem.left, item.rcItem.top, n.iconPx, n.iconPx);
}

// For example, id 102 gives index 1. The check box's 112 gives 11 and is ignored, as is a click on
// a hidden button.
void OnCommand(Notice& n, int id) {
  const int index = id - kFirstButtonId;
  if (index >= 0 && index < 3 && n.spec->buttons[index].visible) Answer(n, n.spec->buttons[index].result);
}

LRESULT CALLBACK NoticeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Notice* n = From(window);
  if (!n) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_COMMAND:
      OnCommand(*n, LOWORD(wParam));
      return 0;
    case WM_CLOSE:
      OnClose(*n);
      return 0;
    case WM_DRAWITEM:
      OnDrawItem(*n, *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_DPICHANGED:
      LayOut(*n);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// The message scrolls when the window at its full height would not fit.
bool MessageScrolls(Notice& n) {
  const int dpi = WindowDpi(n.window);
  // MessageHeightPx reads n.messageFont, so the font is lent to it and the field nulled again
  // before deletion, leaving nothing for FreeDrawing.
  HFONT font = MakeFont(n.spec->messageFont, dpi, false);
  n.messageFont = font;
  const int textPx = MessageHeightPx(n, Px(layout::kMessageWidth, dpi));
  n.messageFont = nullptr;
  DeleteObject(font);
  const RECT area = WorkArea(n.window);
  return layout::LayOut(Twips(textPx, dpi) + 15, Twips(area.bottom - area.top, dpi)).messageScrolls;
}

}  // namespace

NoticeAnswer Win32Dialogs::ShowNotice(const NoticeWindow& spec) {
  RegisterWindowClass(kClassName, NoticeProc);
  const HiddenOwner hidden;
  Notice n;
  n.spec = &spec;
  n.window = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kClassName, Wide(spec.title).c_str(),
                             WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, 0, 0, 0, 0, OwnerFor(hidden),
                             nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!n.window) return {};
  // Stored only after creation: messages sent during CreateWindowExW find no Notice and go to
  // DefWindowProcW.
  SetWindowLongPtrW(n.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&n));
  SetEngineIcon(n.window);
  // MessageScrolls must run before CreateControls, and LayOut after it, since LayOut sets the
  // controls' fonts and places.
  CreateControls(n, MessageScrolls(n));
  LayOut(n);

  ShowWindow(n.window, SW_SHOW);
  SetForegroundWindow(n.window);
  // Focus goes to a visible default button, the last one if several are, else to the window
  // itself.
  HWND focus = n.window;
  for (size_t i = 0; i < n.buttons.size(); ++i)
    if (spec.buttons[i].visible && spec.buttons[i].isDefault) focus = n.buttons[i];
  SetFocus(focus);

  ModalKeys keys;
  keys.enter = [&n] { OnEnter(n); };
  keys.escape = [&n] { OnClose(n); };
  RunModal(n.window, n.done, keys);

  // Cleared before DestroyWindow so messages sent during destruction no longer reach n, which goes
  // out of scope on return.
  SetWindowLongPtrW(n.window, GWLP_USERDATA, 0);
  DestroyWindow(n.window);
  PumpPendingMessages();
  return n.answer;
}

}  // namespace kvo::win32
