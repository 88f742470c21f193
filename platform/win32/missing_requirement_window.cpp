// frmMissingRequirement1: the modal window that names a missing component,
// with its heading and three lines on a white area, the one remedy button
// and Cancel.
#include <windows.h>

#include <commctrl.h>

#include <optional>
#include <string>

#include "platform/win32/win32_platform.h"
#include "platform/win32/window_support.h"

namespace kvo::win32 {

namespace {

constexpr wchar_t kClassName[] = L"KvoMissingRequirement";
constexpr COLORREF kDarkRed = RGB(192, 0, 0);

// The client area, in twips. The shortened window is fixed at 3810 high with
// the buttons 180 below the top of the missing line 3; the full one keeps the
// same margins around line 3.
constexpr int kWidth = 6615;
constexpr int kMargin = 240;
constexpr int kButtonGap = 180;  // from the white area's end to the buttons
constexpr int kBottomMargin = 180;
constexpr int kButtonHeight = 495;
constexpr int kShortHeight = 3810;
constexpr int kLine3Top = kShortHeight - kBottomMargin - kButtonHeight - kButtonGap;
constexpr int kLine3Height = 615;
constexpr int kFullWhiteBottom = kLine3Top + kLine3Height + 105;
constexpr int kTextWidth = kWidth - 2 * kMargin;
// The action button is wide enough for the longest remedy caption.
constexpr int kActionWidth = 3615;
constexpr int kCancelWidth = kTextWidth - kActionWidth - 180;

enum ControlId { kHeadingId = 401, kLine1Id, kLine2Id, kLine3Id, kDownloadInstallId, kDownloadWebpageId, kCancelId };

enum class FontOf { Heading, Bold, Plain };

struct ControlSpec {
  ControlId id;
  const wchar_t* className;
  DWORD style;
  FontOf font;
  RECT twips;  // left, top, width, height; a button's top follows the layout
};

// Label2, lblLine1 to 3, cmdDownloadInstall, cmdDownloadWebpage, cmdCancel:
// the tab order too.
constexpr ControlSpec kControls[] = {
    {kHeadingId, L"STATIC", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, FontOf::Heading, {kMargin, 180, kTextWidth, 375}},
    {kLine1Id, L"STATIC", SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, FontOf::Bold, {kMargin, 630, kTextWidth, 615}},
    {kLine2Id, L"STATIC", SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, FontOf::Plain, {kMargin, 1335, kTextWidth, 1530}},
    {kLine3Id, L"STATIC", SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, FontOf::Plain,
     {kMargin, kLine3Top, kTextWidth, kLine3Height}},
    {kDownloadInstallId, L"BUTTON", WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, FontOf::Bold,
     {kMargin, 0, kActionWidth, kButtonHeight}},
    {kDownloadWebpageId, L"BUTTON", WS_TABSTOP | BS_DEFPUSHBUTTON, FontOf::Bold,
     {kMargin, 0, kActionWidth, kButtonHeight}},
    {kCancelId, L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, FontOf::Plain,
     {kWidth - kMargin - kCancelWidth, 0, kCancelWidth, kButtonHeight}},
};

bool IsButton(ControlId id) { return id >= kDownloadInstallId; }

int WhiteBottom(const MissingRequirementControls& c) { return c.shortened ? kLine3Top : kFullWhiteBottom; }

}  // namespace

struct Win32MissingRequirementWindow::Form : ModalForm {
  MissingRequirementEvents* events = nullptr;
  HFONT headingFont = nullptr;
  HFONT boldFont = nullptr;
  HFONT plainFont = nullptr;
  int whiteBottom = 0;  // pixels
  // What the controls show now; a redraw changes only what differs.
  std::optional<MissingRequirementControls> drawn;

  ~Form() { FreeFonts(); }
  void FreeFonts() {
    for (HFONT* font : {&headingFont, &boldFont, &plainFont}) {
      if (*font) DeleteObject(*font);
      *font = nullptr;
    }
  }
  HWND Control(ControlId id) const { return GetDlgItem(window, id); }
};

namespace {

using Form = Win32MissingRequirementWindow::Form;

bool FontsDiffer(const MissingRequirementControls& a, const MissingRequirementControls& b) {
  return a.headingFont != b.headingFont || a.boldFont != b.boldFont || a.plainFont != b.plainFont;
}

HFONT FontFor(const Form& f, FontOf font) {
  switch (font) {
    case FontOf::Heading: return f.headingFont;
    case FontOf::Bold: return f.boldFont;
    default: return f.plainFont;
  }
}

// Fonts and places for the window's DPI and the layout, full or shortened.
void LayOut(Form& f, const MissingRequirementControls& c) {
  const int dpi = WindowDpi(f.window);
  f.FreeFonts();
  f.headingFont = MakeFont(c.headingFont, dpi, true, true);
  f.boldFont = MakeFont(c.boldFont, dpi, true);
  f.plainFont = MakeFont(c.plainFont, dpi, c.plainFont.bold);
  const int buttonTop = WhiteBottom(c) + kButtonGap;
  for (const ControlSpec& spec : kControls) {
    const HWND control = f.Control(spec.id);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(f, spec.font)), TRUE);
    const int top = IsButton(spec.id) ? buttonTop : spec.twips.top;
    PlaceInTwips(control, spec.twips.left, top, spec.twips.right, spec.twips.bottom, dpi);
  }
  f.whiteBottom = Px(WhiteBottom(c), dpi);

  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(f.window, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(f.window, GWL_EXSTYLE));
  RECT frame{0, 0, Px(kWidth, dpi), Px(buttonTop + kButtonHeight + kBottomMargin, dpi)};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const RECT area = WorkArea(f.window);
  SetWindowPos(f.window, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  RedrawWindow(f.window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// The pointer changes at once, not at the mouse's next move.
void ShowPointer(const Form& f, bool busy) {
  POINT at;
  if (!GetCursorPos(&at)) return;
  const HWND under = WindowFromPoint(at);
  if (under == f.window || IsChild(f.window, under))
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(busy ? 32514 : 32512)));  // the hourglass or the arrow
}

void Draw(Form& f) {
  const MissingRequirementControls& c = f.events->View();
  if (f.drawn && *f.drawn == c) return;
  if (!f.drawn || FontsDiffer(*f.drawn, c) || f.drawn->shortened != c.shortened) {
    LayOut(f, c);
  } else if (f.drawn->whiteArea != c.whiteArea) {
    RedrawWindow(f.window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
  SetText(f.window, c.caption);
  SetText(f.Control(kHeadingId), c.heading);
  SetText(f.Control(kLine1Id), c.line1);
  SetText(f.Control(kLine2Id), c.line2);
  SetText(f.Control(kLine3Id), c.line3);
  SetText(f.Control(kDownloadInstallId), c.downloadInstallCaption);
  SetText(f.Control(kDownloadWebpageId), c.downloadWebpageCaption);
  SetText(f.Control(kCancelId), c.cancelCaption);
  // The shortened window has no room for line 3.
  SetShown(f.Control(kLine3Id), c.line3Visible && !c.shortened);
  SetShown(f.Control(kDownloadInstallId), c.downloadInstallVisible);
  SetShown(f.Control(kDownloadWebpageId), c.downloadWebpageVisible && !c.downloadInstallVisible);
  SetShown(f.Control(kCancelId), c.cancelVisible);
  if (!f.drawn || f.drawn->shield != c.shield)
    SendMessageW(f.Control(kDownloadInstallId), BCM_SETSHIELD, 0, c.shield ? TRUE : FALSE);
  const bool buttonsChanged = !f.drawn || f.drawn->downloadInstallVisible != c.downloadInstallVisible ||
                            f.drawn->downloadWebpageVisible != c.downloadWebpageVisible ||
                            f.drawn->cancelVisible != c.cancelVisible;
  if (buttonsChanged) {
    // Focus on a hidden button would swallow the keys.
    HWND focus = c.cancelVisible ? f.Control(kCancelId) : f.window;
    if (c.downloadInstallVisible) focus = f.Control(kDownloadInstallId);
    else if (c.downloadWebpageVisible) focus = f.Control(kDownloadWebpageId);
    SetFocus(focus);
  }
  if (f.drawn && f.drawn->busy != c.busy) ShowPointer(f, c.busy);
  f.drawn = c;
}

// The input goes to the form; a failure (the run's end among them) closes
// the window and travels on from Show.
void Send(Form& f, MissingRequirementInput input) {
  if (f.done) return;
  try {
    if (f.events->Input(input)) return f.Finish();
    Draw(f);
  } catch (...) {
    f.Fail();
  }
}

// The action button that shows, which Enter presses; none while the form
// works.
std::optional<MissingRequirementInput> ActionShown(const Form& f) {
  if (!f.drawn) return std::nullopt;
  if (f.drawn->downloadInstallVisible) return MissingRequirementInput::DownloadInstall;
  if (f.drawn->downloadWebpageVisible) return MissingRequirementInput::DownloadWebpage;
  return std::nullopt;
}

void OnCommand(Form& f, int id) {
  if (id == kCancelId && f.drawn && f.drawn->cancelVisible) return Send(f, MissingRequirementInput::Cancel);
  // A click can reach a button only while it shows; one hidden a moment ago
  // may still have a click queued.
  const auto action = ActionShown(f);
  if (!action) return;
  if ((id == kDownloadInstallId && *action == MissingRequirementInput::DownloadInstall) ||
      (id == kDownloadWebpageId && *action == MissingRequirementInput::DownloadWebpage))
    Send(f, *action);
}

LRESULT OnCtlColorStatic(const Form& f, HDC dc, HWND control) {
  const bool white = f.drawn && f.drawn->whiteArea;
  const int face = white ? COLOR_WINDOW : COLOR_BTNFACE;
  const COLORREF text = GetSysColor(white ? COLOR_WINDOWTEXT : COLOR_BTNTEXT);
  SetTextColor(dc, GetDlgCtrlID(control) == kHeadingId ? kDarkRed : text);
  SetBkColor(dc, GetSysColor(face));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(face));
}

void OnEraseBackground(const Form& f, HDC dc) {
  RECT client;
  GetClientRect(f.window, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  if (!f.drawn || !f.drawn->whiteArea) return;
  RECT white = client;
  white.bottom = f.whiteBottom;
  FillRect(dc, &white, GetSysColorBrush(COLOR_WINDOW));
  RECT edge = client;
  edge.top = f.whiteBottom;
  DrawEdge(dc, &edge, EDGE_ETCHED, BF_TOP);
}

void CreateControls(Form& f) {
  for (const ControlSpec& spec : kControls)
    CreateChild(f.window, spec.id, spec.className, u"", WS_VISIBLE | spec.style);
}

LRESULT Handle(Form& f, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) OnCommand(f, LOWORD(wParam));
      return 0;
    case WM_CLOSE:
      Send(f, MissingRequirementInput::Close);
      return 0;
    case WM_ERASEBKGND:
      OnEraseBackground(f, reinterpret_cast<HDC>(wParam));
      return 1;
    case WM_CTLCOLORSTATIC:
      return OnCtlColorStatic(f, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_SETCURSOR:
      if (f.drawn && f.drawn->busy && LOWORD(lParam) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));  // the hourglass
        return TRUE;
      }
      break;
    case WM_DPICHANGED:
      if (f.drawn) LayOut(f, *f.drawn);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(f.window, message, wParam, lParam);
}

ModalKeys MissingRequirementKeys(Form& f) {
  ModalKeys keys;
  keys.enter = [&f] {
    if (GetFocus() == f.Control(kCancelId) && f.drawn && f.drawn->cancelVisible)
      return Send(f, MissingRequirementInput::Cancel);
    if (const auto action = ActionShown(f)) Send(f, *action);
  };
  keys.escape = [&f] { Send(f, MissingRequirementInput::Close); };
  return keys;
}

}  // namespace

bool Win32MissingRequirementWindow::Show(MissingRequirementEvents& events) {
  RegisterWindowClass(kClassName, FormProc<Form, Handle>);
  Form f;
  f.events = &events;
  // Over the run's window when one is up, so that it cannot fall behind it;
  // on its own in the task bar otherwise.
  const HWND owner = GetActiveWindow();
  f.window = CreateWindowExW(WS_EX_CONTROLPARENT | (owner ? 0 : WS_EX_APPWINDOW), kClassName,
                             Wide(events.View().caption).c_str(),
                             WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, 0, 0, 0, 0, owner, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  if (!f.window) return false;
  RunModalForm(
      f, form_,
      [&f] {
        CreateControls(f);
        Draw(f);
      },
      MissingRequirementKeys(f));
  return true;
}

void Win32MissingRequirementWindow::Redraw() {
  if (!form_ || form_->done) return;
  Draw(*form_);
  UpdateWindow(form_->window);
}

}  // namespace kvo::win32
