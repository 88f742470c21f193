// The Disclaimer window: a licence or information text with its agree and
// disagree choices and the buttons that start the install or cancel it.
#include <windows.h>

#include <string>

#include "platform/win32/win32_platform.h"
#include "platform/win32/window_support.h"

namespace kvo::win32 {

namespace {

constexpr wchar_t kClassName[] = L"KvoDisclaimer";
// Window and control sizes are in twips and are turned into pixels at the window's DPI.
constexpr int kWidth = 8670;
constexpr int kHeight = 5265;
constexpr int kTextLeft = 240;
// The label and the text box share one rectangle, and LayOut shows only one of them.
constexpr int kTextTop = 720;
constexpr int kTextWidth = 8070;
constexpr int kTextHeight = 2640;
constexpr COLORREF kDarkBlue = RGB(0, 0, 128);

enum ControlId { kTitleId = 201, kLabelId, kTextBoxId, kAgreeId, kDisagreeId, kCancelId, kInstallId };

struct ControlSpec {
  ControlId id;
  const wchar_t* className;
  DWORD style;
  DWORD exStyle;
  // right and bottom hold the width and height, which is the order PlaceInTwips takes them in.
  RECT twips;  // left, top, width, height
};

// lblDisclaimerTitle, lblDisclaimer, txtDisclaimer, InfoAgree, InfoDisagree,
// cmdCancel, cmdInstall: the tab order too.
constexpr ControlSpec kControls[] = {
    {kTitleId, L"STATIC", SS_CENTER | SS_NOPREFIX, 0, {120, 120, 8310, 480}},
    {kLabelId, L"STATIC", SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, 0, {kTextLeft, kTextTop, kTextWidth, kTextHeight}},
    {kTextBoxId, L"EDIT", WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY, WS_EX_CLIENTEDGE,
     {kTextLeft, kTextTop, kTextWidth, kTextHeight}},
    {kAgreeId, L"BUTTON", WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0, {240, 3450, 8070, 330}},
    {kDisagreeId, L"BUTTON", BS_AUTORADIOBUTTON, 0, {240, 3780, 8070, 330}},
    {kCancelId, L"BUTTON", WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON, 0, {3600, 4170, 2295, 495}},
    {kInstallId, L"BUTTON", WS_TABSTOP | BS_DEFPUSHBUTTON, 0, {6015, 4170, 2295, 495}},
};

// State of one showing of the window, on ShowDisclaimer's stack and reached through GWLP_USERDATA.
// spec must outlive the window, and useLabel records which of the two text controls is showing.
struct Disclaimer {
  const DisclaimerWindow* spec = nullptr;
  HWND window = nullptr;
  HFONT titleFont = nullptr;
  HFONT labelFont = nullptr;
  HFONT textBoxFont = nullptr;
  HFONT buttonFont = nullptr;
  bool useLabel = false;
  bool done = false;
  DisclaimerAnswer answer = DisclaimerAnswer::Closed;

  ~Disclaimer() { FreeFonts(); }
  // Deletes and nulls the fonts, so LayOut can remake them after a DPI change and the destructor
  // can call this again.
  void FreeFonts() {
    for (HFONT* font : {&titleFont, &labelFont, &textBoxFont, &buttonFont}) {
      if (*font) DeleteObject(*font);
      *font = nullptr;
    }
  }
  HWND Control(ControlId id) const { return GetDlgItem(window, id); }
};

Disclaimer* From(HWND window) { return reinterpret_cast<Disclaimer*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

void Finish(Disclaimer& d, DisclaimerAnswer answer) {
  d.answer = answer;
  d.done = true;
  ShowWindow(d.window, SW_HIDE);
}

// A text that the label would clip goes to the text box.
bool FitsLabel(const Disclaimer& d, int dpi) {
  const std::wstring text = Wide(d.spec->text);
  HDC dc = GetDC(d.window);
  const HGDIOBJ old = SelectObject(dc, d.labelFont);
  RECT box{0, 0, Px(kTextWidth, dpi), 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL | DT_EXPANDTABS);
  SelectObject(dc, old);
  ReleaseDC(d.window, dc);
  // Compares the wrapped height at the label's width with the label's height, both in pixels at
  // this DPI.
  return box.bottom - box.top <= Px(kTextHeight, dpi);
}

HFONT FontOf(const Disclaimer& d, ControlId id) {
  switch (id) {
    case kTitleId: return d.titleFont;
    case kLabelId: return d.labelFont;
    // The text box and both radio buttons share one font; both push buttons get the button font.
    case kTextBoxId:
    case kAgreeId:
    case kDisagreeId: return d.textBoxFont;
    default: return d.buttonFont;
  }
}

void LayOut(Disclaimer& d) {
  const int dpi = WindowDpi(d.window);
  // Fonts are remade for the current DPI each time, after the old ones are freed.
  d.FreeFonts();
  d.titleFont = MakeFont(d.spec->titleFont, dpi, true, true);
  d.labelFont = MakeFont(d.spec->labelFont, dpi, false);
  d.textBoxFont = MakeFont(d.spec->textBoxFont, dpi, false);
  d.buttonFont = MakeFont(d.spec->buttonFont, dpi, false);
  for (const ControlSpec& c : kControls) {
    const HWND control = d.Control(c.id);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(d, c.id)), FALSE);
    PlaceInTwips(control, c.twips.left, c.twips.top, c.twips.right, c.twips.bottom, dpi);
  }
  // The label is used only when the spec prefers it and the text fits; otherwise the scrolling
  // text box shows the text.
  d.useLabel = d.spec->preferLabel && FitsLabel(d, dpi);
  ShowWindow(d.Control(kLabelId), d.useLabel ? SW_SHOW : SW_HIDE);
  ShowWindow(d.Control(kTextBoxId), d.useLabel ? SW_HIDE : SW_SHOW);

  const RECT area = WorkArea(d.window);
  const int width = Px(kWidth, dpi);
  const int height = Px(kHeight, dpi);
  // Centred in the work area; the fixed twip size here is the outer size, frame included.
  SetWindowPos(d.window, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CreateControls(Disclaimer& d) {
  const DisclaimerWindow& spec = *d.spec;
  for (const ControlSpec& c : kControls) {
    std::u16string text;
    switch (c.id) {
      case kTitleId: text = spec.title; break;
      case kLabelId:
      // Both text controls get the full text, so either one can be shown.
      case kTextBoxId: text = spec.text; break;
      case kAgreeId: text = spec.agreeCaption; break;
      case kDisagreeId: text = spec.disagreeCaption; break;
      case kCancelId: text = spec.cancelCaption; break;
      case kInstallId: text = spec.installCaption; break;
    }
    CreateChild(d.window, c.id, c.className, text, WS_VISIBLE | c.style, c.exStyle);
  }
  // Starts on Disagree with Install disabled, so installing needs an explicit agree.
  CheckRadioButton(d.window, kAgreeId, kDisagreeId, kDisagreeId);
  EnableWindow(d.Control(kInstallId), FALSE);
}

void OnCommand(Disclaimer& d, int id) {
  switch (id) {
    case kAgreeId:
    case kDisagreeId:
      // Set here too, for a click that reaches the window without the mouse.
      CheckRadioButton(d.window, kAgreeId, kDisagreeId, id);
      // Only Agree enables Install.
      EnableWindow(d.Control(kInstallId), id == kAgreeId);
      break;
    case kInstallId:
      // Checked again, because Enter reaches this case through OnCommand even while the button is
      // disabled.
      if (IsWindowEnabled(d.Control(kInstallId))) Finish(d, DisclaimerAnswer::Install);
      break;
    case kCancelId:
      Finish(d, DisclaimerAnswer::Cancel);
      break;
    default:
      break;
  }
}

LRESULT OnCtlColorStatic(Disclaimer& d, HDC dc, HWND control) {
  // Every static control gets the button-face background, but only the title's text is dark blue.
  if (control == d.Control(kTitleId)) SetTextColor(dc, kDarkBlue);
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

LRESULT CALLBACK DisclaimerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Disclaimer* d = From(window);
  if (!d) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_COMMAND:
      OnCommand(*d, LOWORD(wParam));
      return 0;
    case WM_CLOSE:
      // The close box gives Closed, which callers can tell apart from Cancel.
      Finish(*d, DisclaimerAnswer::Closed);
      return 0;
    case WM_CTLCOLORSTATIC:
      return OnCtlColorStatic(*d, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_DPICHANGED:
      // A DPI change remakes fonts and places, and may switch between the label and the text box.
      LayOut(*d);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

// Returns Install, Cancel from the button or Escape, or Closed from the close box or when the
// window cannot be created. Like the close-process window, it blocks in RunModal until done is
// set.
DisclaimerAnswer Win32Dialogs::ShowDisclaimer(const DisclaimerWindow& spec) {
  RegisterWindowClass(kClassName, DisclaimerProc);
  const HiddenOwner hidden;
  Disclaimer d;
  d.spec = &spec;
  d.window = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kClassName, Wide(spec.title).c_str(),
                             WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, 0, 0, 0, 0, OwnerFor(hidden),
                             nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!d.window) return DisclaimerAnswer::Closed;
  // Stored before the controls are created, so messages sent during their creation reach the
  // state.
  SetWindowLongPtrW(d.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&d));
  SetEngineIcon(d.window);
  CreateControls(d);
  LayOut(d);
  ShowWindow(d.window, SW_SHOW);
  SetForegroundWindow(d.window);
  // Focus starts on Disagree.
  SetFocus(d.Control(kDisagreeId));

  ModalKeys keys;
  // Enter clicks the focused child control, except the text box. With focus anywhere else it acts
  // as Install, which does nothing while Install is disabled.
  keys.enter = [&d] {
    const HWND focus = GetFocus();
    if (focus && GetParent(focus) == d.window && focus != d.Control(kTextBoxId))
      SendMessageW(focus, BM_CLICK, 0, 0);
    else
      OnCommand(d, kInstallId);
  };
  keys.escape = [&d] { Finish(d, DisclaimerAnswer::Cancel); };
  RunModal(d.window, d.done, keys);

  // Cleared before destruction, so late messages do not reach state that ends with this frame.
  SetWindowLongPtrW(d.window, GWLP_USERDATA, 0);
  DestroyWindow(d.window);
  PumpPendingMessages();
  return d.answer;
}

}  // namespace kvo::win32
