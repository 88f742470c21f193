// frmCloseProcess: the question whether to close the programs that are in the
// install's way, with their list in a read-only text box.
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/win32/win32_platform.h"
#include "platform/win32/window_support.h"

namespace kvo::win32 {

namespace {

constexpr wchar_t kClassName[] = L"KvoCloseProcess";

// In twips; the labels' heights come from their measured texts.
constexpr int kClientWidth = 8100;
constexpr int kMargin = 240;
constexpr int kIconSize = 720;
// The introduction starts one 240-twip gap to the right of the icon: 240 + 720 + 240 = 1200 twips.
constexpr int kIntroLeft = kMargin + kIconSize + 240;
constexpr int kGap = 150;
// The list box keeps this fixed height and scrolls when there are more lines.
constexpr int kListHeight = 1800;
constexpr int kButtonMinWidth = 1215;
constexpr int kButtonHeight = 420;
constexpr int kButtonGap = 120;
constexpr int kButtonPadding = 480;  // around a caption that outgrows the minimum
// Lines kept for the advice, so that the question stands at the same place
// for every text of ordinary length.
constexpr int kAdviceLines = 3;
// Used instead of kAdviceLines when the request sets longAdvice.
constexpr int kLongAdviceLines = 4;

// Consecutive ids from 501, by which CreateControls creates each control and LayOut finds it.
enum ControlId { kIconId = 501, kIntroId, kListId, kAdviceId, kQuestionId, kYesId, kNoId };

// State of one showing of the window. It lives on ShowCloseProcess's stack, and the window
// procedure reaches it through GWLP_USERDATA; done ends the modal loop, and answer holds the
// choice.
struct CloseProcess {
  const CloseProcessWindow* request = nullptr;
  HWND window = nullptr;
  HFONT labelFont = nullptr;
  HFONT listFont = nullptr;
  HFONT buttonFont = nullptr;
  HBITMAP picture = nullptr;
  int iconPx = 0;
  bool done = false;
  bool answer = false;

  ~CloseProcess() { FreeDrawing(); }
  // Deletes and nulls each GDI object, so LayOut can call it before making new ones after a DPI
  // change and the destructor can safely call it again.
  void FreeDrawing() {
    for (HFONT* font : {&labelFont, &listFont, &buttonFont}) {
      if (*font) DeleteObject(*font);
      *font = nullptr;
    }
    if (picture) DeleteObject(picture);
    picture = nullptr;
  }
  HWND Control(ControlId id) const { return GetDlgItem(window, id); }
};

// Null before ShowCloseProcess stores the pointer and after it clears it again.
CloseProcess* From(HWND window) { return reinterpret_cast<CloseProcess*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

// Hides rather than destroys the window: the modal loop sees done, and ShowCloseProcess destroys
// the window afterwards.
void Answer(CloseProcess& c, bool yes) {
  c.answer = yes;
  c.done = true;
  ShowWindow(c.window, SW_HIDE);
}

// The text's size in `font` when wrapped at `widthPx`; a single line's height
// for an empty text, so that a label never collapses.
struct TextSize {
  int width;
  int height;
};

// A widthPx of 0 with no wrapping gives the text's natural width, which is how the buttons are
// sized.
TextSize Measure(HWND window, HFONT font, const std::u16string& text, int widthPx, bool wrap) {
  const std::wstring wide = text.empty() ? std::wstring(L"X") : Wide(text);
  HDC dc = GetDC(window);
  const HGDIOBJ old = SelectObject(dc, font);
  RECT box{0, 0, widthPx, 0};
  DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &box,
            DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | (wrap ? DT_WORDBREAK | DT_EDITCONTROL : DT_SINGLELINE));
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return {static_cast<int>(box.right - box.left), static_cast<int>(box.bottom - box.top)};
}

void SetFont(HWND control, HFONT font) { SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE); }

// Fonts, picture and places for the window's DPI, from top to bottom; the
// window is centred on its screen.
void LayOut(CloseProcess& c) {
  const CloseProcessWindow& request = *c.request;
  const int dpi = WindowDpi(c.window);
  // The old fonts and picture are freed first, since every DPI change calls this again.
  c.FreeDrawing();
  c.labelFont = MakeFont(request.labelFont, dpi, false);
  c.listFont = MakeFont(request.listFont, dpi, false);
  c.buttonFont = MakeFont(request.buttonFont, dpi, false);
  c.iconPx = Px(kIconSize, dpi);
  c.picture = LoadPngResource(Wide(request.iconResource), c.iconPx, c.iconPx);

  const int margin = Px(kMargin, dpi);
  const int gap = Px(kGap, dpi);
  const int clientWidth = Px(kClientWidth, dpi);
  const int fullWidth = clientWidth - 2 * margin;

  MoveWindow(c.Control(kIconId), margin, margin, c.iconPx, c.iconPx, TRUE);
  const int introLeft = Px(kIntroLeft, dpi);
  const int introWidth = clientWidth - margin - introLeft;
  const int introHeight = Measure(c.window, c.labelFont, request.intro, introWidth, true).height;
  // A short introduction stands level with the middle of the icon.
  const int introTop = margin + std::max(0, (c.iconPx - introHeight) / 2);
  MoveWindow(c.Control(kIntroId), introLeft, introTop, introWidth, introHeight, TRUE);

  // Content continues below whichever ends lower, the icon or the introduction.
  int top = std::max(margin + c.iconPx, introTop + introHeight) + gap;
  const int listHeight = Px(kListHeight, dpi);
  MoveWindow(c.Control(kListId), margin, top, fullWidth, listHeight, TRUE);
  top += listHeight + gap;

  // The height of one line in the label font, used to reserve the advice's space.
  const int lineHeight = Measure(c.window, c.labelFont, u"X", fullWidth, false).height;
  // With longAdvice false, a two-line advice still gets three lines of space, while a five-line
  // advice grows to its measured height and pushes the question down.
  const int reserved = lineHeight * (request.longAdvice ? kLongAdviceLines : kAdviceLines);
  const int adviceHeight = std::max(Measure(c.window, c.labelFont, request.advice, fullWidth, true).height, reserved);
  MoveWindow(c.Control(kAdviceId), margin, top, fullWidth, adviceHeight, TRUE);
  top += adviceHeight + gap;

  const int questionHeight = Measure(c.window, c.labelFont, request.question, fullWidth, true).height;
  MoveWindow(c.Control(kQuestionId), margin, top, fullWidth, questionHeight, TRUE);
  // An extra button gap separates the question from the buttons.
  top += questionHeight + gap + Px(kButtonGap, dpi);

  // Both buttons as wide as the wider caption needs; right-aligned.
  const int captionWidth = std::max(Measure(c.window, c.buttonFont, request.yesCaption, 0, false).width,
                                    Measure(c.window, c.buttonFont, request.noCaption, 0, false).width);
  // For example, if the wider caption measures 60 px and the padding comes to 32 px, the buttons
  // are 92 px wide unless the minimum width is larger.
  const int buttonWidth = std::max(Px(kButtonMinWidth, dpi), captionWidth + Px(kButtonPadding, dpi));
  const int buttonHeight = std::max(Px(kButtonHeight, dpi), Measure(c.window, c.buttonFont, u"X", 0, false).height +
                                                                 Px(kButtonPadding, dpi) / 2);
  // No sits against the right margin, and Yes sits one button gap to its left.
  const int noLeft = clientWidth - margin - buttonWidth;
  MoveWindow(c.Control(kNoId), noLeft, top, buttonWidth, buttonHeight, TRUE);
  MoveWindow(c.Control(kYesId), noLeft - Px(kButtonGap, dpi) - buttonWidth, top, buttonWidth, buttonHeight, TRUE);
  const int clientHeight = top + buttonHeight + margin;

  SetFont(c.Control(kIntroId), c.labelFont);
  SetFont(c.Control(kAdviceId), c.labelFont);
  SetFont(c.Control(kQuestionId), c.labelFont);
  SetFont(c.Control(kListId), c.listFont);
  SetFont(c.Control(kYesId), c.buttonFont);
  SetFont(c.Control(kNoId), c.buttonFont);

  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(c.window, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(c.window, GWL_EXSTYLE));
  RECT frame{0, 0, clientWidth, clientHeight};
  // The frame size is worked out from the client size and the window's actual styles, so the
  // client area comes out exactly as laid out.
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const RECT area = WorkArea(c.window);
  // Centred in the work area; a window taller than the area keeps its top at the area's top, while
  // the horizontal position has no such limit.
  SetWindowPos(c.window, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + std::max(0L, (area.bottom - area.top - height) / 2), width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  // Children are redrawn too, so the icon is painted again at its new size.
  RedrawWindow(c.window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Tab order: the list, Yes, No.
void CreateControls(CloseProcess& c) {
  const CloseProcessWindow& request = *c.request;
  constexpr DWORD kLabel = WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL;
  // Owner-drawn, so OnDrawItem paints the loaded picture at the current icon size.
  CreateChild(c.window, kIconId, L"STATIC", u"", WS_VISIBLE | SS_OWNERDRAW);
  CreateChild(c.window, kIntroId, L"STATIC", request.intro, kLabel);
  CreateChild(c.window, kListId, L"EDIT", request.processList,
              WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL |
                  ES_AUTOVSCROLL,
              WS_EX_CLIENTEDGE);
  CreateChild(c.window, kAdviceId, L"STATIC", request.advice, kLabel);
  CreateChild(c.window, kQuestionId, L"STATIC", request.question, kLabel);
  // Yes is the default push button.
  CreateChild(c.window, kYesId, L"BUTTON", request.yesCaption, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON);
  CreateChild(c.window, kNoId, L"BUTTON", request.noCaption, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON);
}

void OnDrawItem(CloseProcess& c, const DRAWITEMSTRUCT& item) {
  if (item.CtlID != kIconId) return;
  // Fills the whole item with the dialog face colour before drawing the picture at the icon size.
  FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
  DrawPicture(item.hDC, c.picture, item.rcItem.left, item.rcItem.top, c.iconPx, c.iconPx);
}

void OnCommand(CloseProcess& c, int id) {
  if (id == kYesId) Answer(c, true);
  if (id == kNoId) Answer(c, false);
}

LRESULT CALLBACK CloseProcessProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CloseProcess* c = From(window);
  // Messages that arrive before the state is attached or after it is removed go to the default
  // procedure.
  if (!c) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_COMMAND:
      OnCommand(*c, LOWORD(wParam));
      return 0;
    case WM_CLOSE:
      // The close box counts as No.
      Answer(*c, false);
      return 0;
    case WM_DRAWITEM:
      OnDrawItem(*c, *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_DPICHANGED:
      // Fonts, picture, places and size are all rebuilt; the rectangle the system suggests in
      // lParam is not used, because LayOut centres the window itself.
      LayOut(*c);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

// Returns true only when Yes is chosen, and false when the window cannot be created. The window is
// created with zero size, its controls are added, and LayOut sizes and centres it before it is
// shown. The call then blocks in RunModal until an answer sets done.
bool Win32Dialogs::ShowCloseProcess(const CloseProcessWindow& request) {
  RegisterWindowClass(kClassName, CloseProcessProc);
  const HiddenOwner hidden;
  CloseProcess c;
  c.request = &request;
  c.window = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kClassName, Wide(request.caption).c_str(),
                             WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, 0, 0, 0, 0, OwnerFor(hidden),
                             nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!c.window) return false;
  // Stored before the controls are created, so messages sent during their creation already reach
  // the state.
  SetWindowLongPtrW(c.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&c));
  SetEngineIcon(c.window);
  CreateControls(c);
  LayOut(c);
  ShowWindow(c.window, SW_SHOW);
  SetForegroundWindow(c.window);
  SetFocus(c.Control(kYesId));

  ModalKeys keys;
  // Enter answers the focused button, else the default Yes.
  keys.enter = [&c] { Answer(c, GetFocus() != c.Control(kNoId)); };
  keys.escape = [&c] { Answer(c, false); };
  RunModal(c.window, c.done, keys);

  // Cleared before destruction, so messages sent while the window is torn down do not reach the
  // state, which ends with this frame.
  SetWindowLongPtrW(c.window, GWLP_USERDATA, 0);
  DestroyWindow(c.window);
  PumpPendingMessages();
  return c.answer;
}

}  // namespace kvo::win32
