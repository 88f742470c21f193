// Patch1: the small window of a patch, with its title, description,
// instructions and the Cancel and Next buttons.
#include <windows.h>

#include <optional>
#include <string>

#include "platform/win32/win32_platform.h"
#include "platform/win32/window_support.h"

namespace kvo::win32 {

namespace {

constexpr wchar_t kClassName[] = L"KvoPatch";
// The client area: the buttons' bottom edge keeps the left margin.
constexpr int kWidth = 8115;
// 3360 + 495 + 120 = 3975: the buttons' top, their height, and the 120-twip left margin below
// them.
constexpr int kHeight = 3975;
constexpr COLORREF kDarkBlue = RGB(0, 0, 192);

// Consecutive from 301 in kControls' order; SpecOf depends on both staying in step.
enum ControlId { kTitleId = 301, kHeadingId, kInfoId, kInstructionsId, kCancelId, kNextId };

struct ControlSpec {
  ControlId id;
  const wchar_t* className;
  DWORD style;
  RECT twips;  // left, top, width, height
};

// lblPatchTitle, lblPatchDescriptionTitle, lblPatchInfo,
// lblPatchInstructions, cmdPatchCancel, cmdPatchNext: the tab order too.
constexpr ControlSpec kControls[] = {
    {kTitleId, L"STATIC", SS_LEFT | SS_NOPREFIX, {120, 120, 7935, 495}},
    {kHeadingId, L"STATIC", SS_LEFT | SS_NOPREFIX | SS_LEFTNOWORDWRAP, {120, 720, 7212, 372}},
    {kInfoId, L"STATIC", SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, {120, 1080, 7815, 1455}},
    {kInstructionsId, L"STATIC", SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, {120, 2520, 7695, 855}},
    {kCancelId, L"BUTTON", WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON, {4320, 3360, 1695, 495}},
    {kNextId, L"BUTTON", WS_TABSTOP | BS_DEFPUSHBUTTON, {6240, 3360, 1695, 495}},
};

// For example, kNextId, 306, gives index 5, the last entry.
const ControlSpec& SpecOf(ControlId id) { return kControls[id - kTitleId]; }

}  // namespace

// Extends ModalForm, which supplies window, done and Fail. Owns the five fonts, which are rebuilt
// on every LayOut.
struct Win32PatchWindow::Form : ModalForm {
  PatchEvents* events = nullptr;
  HFONT titleFont = nullptr;
  HFONT headingFont = nullptr;
  HFONT infoFont = nullptr;
  HFONT instructionsFont = nullptr;
  HFONT buttonFont = nullptr;
  // What the controls show now; a redraw changes only what differs.
  std::optional<PatchControls> drawn;

  ~Form() { FreeFonts(); }
  void FreeFonts() {
    for (HFONT* font : {&titleFont, &headingFont, &infoFont, &instructionsFont, &buttonFont}) {
      if (*font) DeleteObject(*font);
      *font = nullptr;
    }
  }
  HWND Control(ControlId id) const { return GetDlgItem(window, id); }
};

namespace {

using Form = Win32PatchWindow::Form;

// The RECT's right and bottom are passed as width and height.
void Place(const Form& f, ControlId id, const RECT& twips, int dpi) {
  PlaceInTwips(f.Control(id), twips.left, twips.top, twips.right, twips.bottom, dpi);
}

// Fonts and places for the window's DPI, and the fonts again when a stop
// page takes the heading's underline away.
void LayOut(Form& f, const PatchControls& c) {
  const int dpi = WindowDpi(f.window);
  f.FreeFonts();
  f.titleFont = MakeFont(c.titleFont, dpi, c.titleFont.bold);
  f.headingFont = MakeFont(c.headingFont, dpi, c.headingFont.bold, c.headingUnderlined);
  f.infoFont = MakeFont(c.infoFont, dpi, c.infoFont.bold);
  f.instructionsFont = MakeFont(c.instructionsFont, dpi, c.instructionsFont.bold);
  f.buttonFont = MakeFont(c.buttonFont, dpi, c.buttonFont.bold);
  const auto fontOf = [&f](ControlId id) {
    switch (id) {
      case kTitleId: return f.titleFont;
      case kHeadingId: return f.headingFont;
      case kInfoId: return f.infoFont;
      case kInstructionsId: return f.instructionsFont;
      default: return f.buttonFont;
    }
  };
  for (const ControlSpec& spec : kControls) {
    SendMessageW(f.Control(spec.id), WM_SETFONT, reinterpret_cast<WPARAM>(fontOf(spec.id)), TRUE);
    Place(f, spec.id, spec.twips, dpi);
  }
  // Every control was placed at its own spot in the loop; this second Place moves Cancel onto
  // Next's rectangle.
  if (c.cancelInNextsPlace) Place(f, kCancelId, SpecOf(kNextId).twips, dpi);

  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(f.window, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(f.window, GWL_EXSTYLE));
  // The client size in pixels is grown by the frame for the window's current styles, so the client
  // area itself is kWidth by kHeight twips.
  RECT frame{0, 0, Px(kWidth, dpi), Px(kHeight, dpi)};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const RECT area = WorkArea(f.window);
  SetWindowPos(f.window, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Draw(Form& f) {
  const PatchControls& c = f.events->View();
  if (f.drawn && *f.drawn == c) return;
  // Fonts and places change only on the first draw or when the underline or Cancel's place
  // changes. Texts and visibility are set on every draw that differs.
  const bool relayOut = !f.drawn || f.drawn->headingUnderlined != c.headingUnderlined ||
                        f.drawn->cancelInNextsPlace != c.cancelInNextsPlace;
  if (relayOut) LayOut(f, c);
  SetText(f.window, c.caption);
  SetText(f.Control(kTitleId), c.title);
  SetText(f.Control(kHeadingId), c.heading);
  SetText(f.Control(kInfoId), c.info);
  SetText(f.Control(kInstructionsId), c.instructions);
  SetText(f.Control(kCancelId), c.cancelCaption);
  SetText(f.Control(kNextId), c.nextCaption);
  SetShown(f.Control(kHeadingId), c.headingVisible);
  SetShown(f.Control(kInfoId), c.infoVisible);
  SetShown(f.Control(kInstructionsId), c.instructionsVisible);
  SetShown(f.Control(kNextId), c.nextVisible);
  // Only Cancel is left to press on a stop page: Enter presses it.
  SendMessageW(f.Control(kCancelId), BM_SETSTYLE, c.nextVisible ? BS_PUSHBUTTON : BS_DEFPUSHBUTTON, TRUE);
  // Focus moves only on the first draw or when Next appears or disappears, so otherwise the user's
  // focus stays where it is.
  if (!f.drawn || f.drawn->nextVisible != c.nextVisible)
    SetFocus(f.Control(c.nextVisible ? kNextId : kCancelId));
  f.drawn = c;
}

// The input goes to the form; a failure (the run's end among them) closes
// the window and travels on from Show.
void Send(Form& f, PatchInput input) {
  // Once the form is done, further clicks and keys are dropped.
  if (f.done) return;
  try {
    // The view is redrawn only after Input returns; if Input throws, Draw is skipped.
    f.events->Input(input);
    Draw(f);
  } catch (...) {
    f.Fail();
  }
}

void CreateControls(Form& f) {
  // All controls start visible and empty; Draw fills the texts and hides what the view hides.
  // Creation order is the tab order.
  for (const ControlSpec& spec : kControls) CreateChild(f.window, spec.id, spec.className, u"", WS_VISIBLE | spec.style);
}

LRESULT Handle(Form& f, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // Other notifications fall through to DefWindowProcW.
      if (HIWORD(wParam) != BN_CLICKED) break;
      if (LOWORD(wParam) == kNextId) Send(f, PatchInput::Next);
      if (LOWORD(wParam) == kCancelId) Send(f, PatchInput::Cancel);
      return 0;
    case WM_CLOSE:
      Send(f, PatchInput::Close);
      return 0;
    case WM_CTLCOLORSTATIC: {
      const HDC dc = reinterpret_cast<HDC>(wParam);
      const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
      // Title and instructions are dark blue and the other statics use the system button text
      // colour, all on the button face; GetSysColorBrush's brush needs no deleting.
      SetTextColor(dc, id == kTitleId || id == kInstructionsId ? kDarkBlue : GetSysColor(COLOR_BTNTEXT));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_SETCURSOR:
      // The hourglass replaces the cursor only while the view is busy and the pointer is over the
      // client area.
      if (f.drawn && f.drawn->busy && LOWORD(lParam) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));  // the hourglass
        return TRUE;
      }
      break;
    case WM_DPICHANGED:
      // A DPI change before the first draw is ignored; the first Draw lays out anyway.
      if (f.drawn) LayOut(f, *f.drawn);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(f.window, message, wParam, lParam);
}

ModalKeys PatchKeys(Form& f) {
  ModalKeys keys;
  keys.enter = [&f] {
    const HWND focus = GetFocus();
    const int id = focus && GetParent(focus) == f.window ? GetDlgCtrlID(focus) : 0;
    // Enter presses Cancel when Cancel has focus or Next is hidden; with focus anywhere else it
    // presses Next.
    const int pressed = id == kCancelId || !IsWindowVisible(f.Control(kNextId)) ? kCancelId : kNextId;
    Send(f, pressed == kNextId ? PatchInput::Next : PatchInput::Cancel);
  };
  keys.escape = [&f] { Send(f, PatchInput::Cancel); };
  // Only Alt+F11 and Alt+F12 are taken; false leaves every other Alt key unhandled here.
  keys.alt = [&f](WPARAM key) {
    if (key != VK_F11 && key != VK_F12) return false;
    Send(f, key == VK_F11 ? PatchInput::AltF11 : PatchInput::AltF12);
    return true;
  };
  return keys;
}

}  // namespace

void Win32PatchWindow::Show(PatchEvents& events) {
  RegisterWindowClass(kClassName, FormProc<Form, Handle>);
  Form f;
  f.events = &events;
  f.window = CreateWindowExW(WS_EX_CONTROLPARENT | WS_EX_APPWINDOW, kClassName, Wide(events.View().caption).c_str(),
                             WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, 0, 0, 0, 0,
                             nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!f.window) return;
  // Controls are created and first drawn in the callback; form_ is handed over too, and Redraw
  // reads it.
  RunModalForm(
      f, form_,
      [&f] {
        CreateControls(f);
        Draw(f);
      },
      PatchKeys(f));
}

void Win32PatchWindow::Redraw() {
  if (!form_ || form_->done) return;
  Draw(*form_);
  // Paints any invalid part at once rather than waiting for the message loop.
  UpdateWindow(form_->window);
}

}  // namespace kvo::win32
