// frmWizard1's window: standard controls shown, hidden and moved to form the
// screens that WizardControls describe, the GUI type's pictures painted
// behind them, and the user's clicks sent back as inputs.
#include <windows.h>
#include <commctrl.h>
#include <shobjidl.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/handles.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/window_support.h"

namespace kvo::win32 {

namespace {

// Window class name, registered by Show and used to create the window.
constexpr wchar_t kClassName[] = L"KvoWizard";

// Twips. The enlarged layout's window and picture are as the layout modes
// say; the normal one keeps their proportions.
struct Sizes {
  // Window width and height in twips, before conversion with Px at the window's DPI.
  int width;
  int height;
  // Width of the tall picture. Place also uses it to start the controls that stand beside the
  // picture, at pictureWidth plus kMargin from the left.
  int pictureWidth;
};
constexpr Sizes kNormal{8310, 5985, 2535};
constexpr Sizes kEnlarged{9840, 6815, 2999};
// Place adds this only when the look is enlarged, and only to the tops of the main text, path,
// Change and more-instructions controls. The check boxes keep the tops the view gives them.
constexpr int kEnlargedShift = 400;  // the first screen's controls move down
constexpr int kButtonBand = 735;
// The look's extraButtonWidth is added to this. kButtonHeight is only a minimum, because
// ButtonHeight may raise it to fit the font.
constexpr int kButtonWidth = 1215;
constexpr int kButtonHeight = 375;
constexpr int kMargin = 240;
constexpr int kGap = 120;
constexpr int kHeaderHeight = 1020;
// Side of the square corner picture in the header. On screens without the tall picture, the
// title's width is narrowed by this plus a margin.
constexpr int kSmallPicture = 825;
constexpr int kCheckHeight = 330;
// Associations fill columns of kAssociationRows rows, one per index: index 10 goes to column 10 /
// 8 = 1, row 10 % 8 = 2.
constexpr int kAssociationRows = 8;
constexpr int kAssociationRowHeight = 345;
constexpr int kAssociationColumnWidth = 2100;
constexpr COLORREF kPathColour = RGB(0, 0, 128);
constexpr COLORREF kLinkColour = RGB(0, 0, 255);
// Id of the animation's timer. WM_TIMER with any other id falls through to DefWindowProcW.
constexpr UINT_PTR kFrameTimer = 1;

// Ids run consecutively from 401. OnCommand accepts only kChangeId through kFinishId, plus the
// association block from kAssociationId, where association i gets id 500 + i.
enum ControlId {
  kTitleId = 401,
  kMainId,
  kPathId,
  kChangeId,
  kMoreId,
  kProgramsId,
  kStartMenuId,
  kDesktopId,
  kAllUsersId,
  kCurrentUserId,
  kInfoId,
  kAgreeId,
  kDisagreeId,
  kProgressId,
  kPercentId,
  kDrawnBarId,
  kAnimationId,
  kRunProgramId,
  kReadmeId,
  kRestartId,
  kRebootId,
  kNextId,
  kBackId,
  kCancelId,
  kFinishId,
  kAssociationId = 500,
};

}  // namespace

// Per-show state. It lives on Show's stack for the whole modal loop, and the window reaches it
// through GWLP_USERDATA.
struct Win32WizardWindow::Wizard {
  // Both pointers refer to Show's arguments and are not owned.
  const WizardLook* look = nullptr;
  WizardEvents* events = nullptr;
  HWND window = nullptr;
  // The four fonts and two bitmaps are owned here. LayOut frees and rebuilds them on every DPI
  // change.
  HFONT font = nullptr;
  HFONT titleFont = nullptr;
  HFONT linkFont = nullptr;
  HFONT agreeFont = nullptr;
  HBITMAP tall = nullptr;
  HBITMAP corner = nullptr;
  // Fixed from the first view when Show starts. Controls exist only for this many associations,
  // and Draw shows no more than this many entries of any later view.
  size_t associationCount = 0;
  // Files already reported as unreadable. LayOut reloads pictures on every DPI change, so without
  // this set PictureUnreadable would repeat for the same file.
  std::set<std::u16string> unreadableReported;
  Animation animation;
  // Index into animation.frames of the frame being shown, wrapped by NextFrame.
  size_t frame = 0;
  // What the controls show now; a redraw changes only what differs.
  std::optional<WizardControls> drawn;
  // Stays empty when the look turns taskbar progress off or COM setup fails; ShowTaskbarProgress
  // then does nothing.
  ComPtr<ITaskbarList3> taskbar;
  // Set once the run ends or fails. RunModal watches it, and Send ignores input after it.
  bool done = false;
  // The first exception caught in any handler. Later ones are dropped, and Show rethrows this
  // after the window is destroyed.
  std::exception_ptr failure;

  ~Wizard() { FreeResources(); }
  // Deletes each owned GDI object and nulls it, so LayOut can call this before rebuilding and the
  // destructor does not delete anything twice.
  void FreeResources() {
    for (HGDIOBJ object : {static_cast<HGDIOBJ>(font), static_cast<HGDIOBJ>(titleFont),
                           static_cast<HGDIOBJ>(linkFont), static_cast<HGDIOBJ>(agreeFont),
                           static_cast<HGDIOBJ>(tall), static_cast<HGDIOBJ>(corner)})
      if (object) DeleteObject(object);
    font = titleFont = linkFont = agreeFont = nullptr;
    tall = corner = nullptr;
  }
  HWND Control(int id) const { return GetDlgItem(window, id); }
  bool Enlarged() const { return look->enlarged; }
  int Dpi() const { return WindowDpi(window); }
};

namespace {

using Wizard = Win32WizardWindow::Wizard;

const Sizes& SizesOf(const Wizard& w) { return w.Enlarged() ? kEnlarged : kNormal; }


// Null before Show stores the pointer and again after it clears it. WizardProc relies on that to
// leave those messages to DefWindowProcW.
Wizard* From(HWND window) { return reinterpret_cast<Wizard*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

// The tall picture stands beside the first and the finish screen.
bool PictureScreen(int screen) { return screen == 1 || screen == 5; }

// Acts only when the state differs, so a redraw of an unchanged view sends nothing to the control.
void SetEnabled(HWND control, bool enabled) {
  if (static_cast<bool>(IsWindowEnabled(control)) != enabled) EnableWindow(control, enabled);
}

// Same rule for the check state: BM_SETCHECK is sent only when the box's current state differs.
void SetChecked(HWND control, bool checked) {
  const WPARAM state = checked ? BST_CHECKED : BST_UNCHECKED;
  if (static_cast<WPARAM>(SendMessageW(control, BM_GETCHECK, 0, 0)) != state)
    SendMessageW(control, BM_SETCHECK, state, 0);
}

void ShowCheck(HWND control, const WizardCheck& box) {
  SetText(control, box.caption);
  SetChecked(control, box.checked);
  SetShown(control, box.visible);
}

// GetWindowRect gives screen coordinates, and MapWindowPoints from the desktop turns them into the
// parent's client coordinates. The control moves only if its place or size differs.
void MoveTo(HWND control, int x, int y, int width, int height) {
  RECT now{};
  GetWindowRect(control, &now);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&now), 2);
  if (now.left != x || now.top != y || now.right - now.left != width || now.bottom - now.top != height)
    SetWindowPos(control, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Fits the button to the dialog font: the font's height plus 150 twips of padding, never less than
// kButtonHeight. For example, if Px turns 375 twips into 25 px and 150 into 10, a 16 px font gives
// max(25, 26) = 26.
int ButtonHeight(const Wizard& w) {
  HDC dc = GetDC(w.window);
  const HGDIOBJ old = SelectObject(dc, w.font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(w.window, dc);
  return std::max(Px(kButtonHeight, w.Dpi()), static_cast<int>(metrics.tmHeight) + Px(150, w.Dpi()));
}

// Places every control for the screen that `c` shows.
void Place(Wizard& w, const WizardControls& c) {
  const int dpi = w.Dpi();
  const auto px = [dpi](int twips) { return Px(twips, dpi); };
  RECT client{};
  GetClientRect(w.window, &client);
  // Top of the button band; the info text, radios and animation stop above it.
  const int band = client.bottom - px(kButtonBand);
  // On screens 1 and 5 the content sits right of the tall picture and starts at the top margin. On
  // the others it spans from the left margin and starts below the header.
  const bool beside = PictureScreen(c.screen);
  const int left = beside ? px(SizesOf(w).pictureWidth + kMargin) : px(kMargin);
  const int right = client.right - px(kMargin);
  const int width = right - left;
  // Zero unless the look is enlarged; then it is kEnlargedShift in pixels.
  const int shift = w.look->enlarged ? px(kEnlargedShift) : 0;
  const int top = beside ? px(kMargin) : px(kHeaderHeight) + px(kGap);

  // Beside the tall picture the title is 900 twips high. In the header it is 750 twips high and
  // stops short of the corner picture.
  if (beside)
    MoveTo(w.Control(kTitleId), left, px(kMargin), width, px(900));
  else
    MoveTo(w.Control(kTitleId), px(kMargin), px(150), right - px(kSmallPicture + kMargin) - px(kMargin), px(750));

  // The first screen: the folder and what may change it, then the boxes.
  MoveTo(w.Control(kMainId), left, c.screen == 3 ? top : px(1260) + shift, width, px(600));
  // The main text, placed just above, starts at the content top on screen 3 and otherwise at 1260
  // twips plus the shift. The path, Change and more-instructions follow at fixed tops.
  MoveTo(w.Control(kPathId), left, px(1920) + shift, width, px(300));
  MoveTo(w.Control(kChangeId), left, px(2250) + shift, std::min(width, px(1800)), px(300));
  MoveTo(w.Control(kMoreId), left, px(2640) + shift, width, px(450));
  // The boxes take the tops the view gives them. The scope radios go 480 twips below the last
  // visible box, or at chkDesktop's top (3120 when that is zero) if none is visible. For example,
  // Programs at 3120 and Start Menu at 3450 shown with Desktop hidden puts the radios at 3930.
  const std::pair<int, const WizardCheck*> boxes[] = {{kProgramsId, &c.chkPrograms},
                                                       {kStartMenuId, &c.chkStartMenu},
                                                       {kDesktopId, &c.chkDesktop}};
  int scopeTop = px(c.chkDesktop.top ? c.chkDesktop.top : 3120);
  for (const auto& [id, box] : boxes) {
    MoveTo(w.Control(id), left, px(box->top), width, px(kCheckHeight));
    if (box->visible) scopeTop = px(box->top + 480);
  }
  // Both scope radios share one place; Draw's visible flags decide which one shows.
  MoveTo(w.Control(kAllUsersId), left, scopeTop, width, px(kCheckHeight));
  MoveTo(w.Control(kCurrentUserId), left, scopeTop, width, px(kCheckHeight));

  // The licence or information text above its two choices.
  const int choices = px(2 * kCheckHeight + kGap);
  // The info text fills from the content top down to one gap above the choices. Its height is band
  // − gap − choices − gap − top.
  MoveTo(w.Control(kInfoId), left, top, width, band - px(kGap) - choices - px(kGap) - top);
  MoveTo(w.Control(kAgreeId), left, band - px(kGap) - choices, width, px(kCheckHeight));
  MoveTo(w.Control(kDisagreeId), left, band - px(kGap) - px(kCheckHeight), width, px(kCheckHeight));

  // The associations in columns under their instruction.
  for (size_t i = 0; i < w.associationCount; ++i) {
    const int column = static_cast<int>(i) / kAssociationRows;
    const int row = static_cast<int>(i) % kAssociationRows;
    MoveTo(w.Control(kAssociationId + static_cast<int>(i)), left + column * px(kAssociationColumnWidth),
           top + px(690) + row * px(kAssociationRowHeight), px(kAssociationColumnWidth - kGap), px(kCheckHeight));
  }

  // The progress bar and the percent text share one row. The owner-drawn bar spans that whole row,
  // and Draw shows one form or the other.
  const int percentWidth = px(750);
  MoveTo(w.Control(kProgressId), left, top + px(900), width - percentWidth - px(kGap), px(300));
  MoveTo(w.Control(kPercentId), right - percentWidth, top + px(900), percentWidth, px(300));
  MoveTo(w.Control(kDrawnBarId), left, top + px(900), width, px(300));
  // Clamped at zero so a short client area never gives a negative height.
  MoveTo(w.Control(kAnimationId), left, top + px(1440), width, std::max(0, band - px(kGap) - top - px(1440)));

  // The finish screen's choices, or the restart question.
  MoveTo(w.Control(kRunProgramId), left, px(2040), width, px(kCheckHeight));
  // Readme sits 480 twips lower while the run-program box is visible, and otherwise takes its
  // place.
  MoveTo(w.Control(kReadmeId), left, px(2040 + (c.chkFinish.visible ? 480 : 0)), width, px(kCheckHeight));
  // The restart text and the reboot box share the finish area, below where the finish boxes sit.
  MoveTo(w.Control(kRestartId), left, px(2040), width, px(900));
  MoveTo(w.Control(kRebootId), left, px(3060), width, px(kCheckHeight));

  // Back beside Next, Cancel apart on the right; while installing Cancel
  // takes Next's place, and OK stands where Cancel stood.
  const int buttonWidth = px(kButtonWidth + w.look->extraButtonWidth);
  const int buttonHeight = ButtonHeight(w);
  // Centres the buttons in the band: a 49 px band with 26 px buttons puts their top (49 − 26) / 2
  // = 11 px below the band's edge.
  const int buttonTop = band + (px(kButtonBand) - buttonHeight) / 2;
  const int cancelLeft = client.right - px(kMargin) - buttonWidth;
  const int nextLeft = cancelLeft - px(kGap) - buttonWidth;
  MoveTo(w.Control(kNextId), nextLeft, buttonTop, buttonWidth, buttonHeight);
  MoveTo(w.Control(kBackId), nextLeft - buttonWidth, buttonTop, buttonWidth, buttonHeight);
  // On screen 4 Cancel moves to Next's position; Finish always stands at Cancel's usual place.
  MoveTo(w.Control(kCancelId), c.screen == 4 ? nextLeft : cancelLeft, buttonTop, buttonWidth, buttonHeight);
  MoveTo(w.Control(kFinishId), cancelLeft, buttonTop, buttonWidth, buttonHeight);
}

// Shows the view's value out of 100 on the taskbar button, or clears it when progress is hidden.
void ShowTaskbarProgress(Wizard& w, const WizardControls& c) {
  if (!w.taskbar) return;
  if (c.progressVisible) {
    w.taskbar->SetProgressState(w.window, TBPF_NORMAL);
    w.taskbar->SetProgressValue(w.window, static_cast<ULONGLONG>(c.progressValue), 100);
  } else {
    w.taskbar->SetProgressState(w.window, TBPF_NOPROGRESS);
  }
}

// Maps the view's focus request to a control; a Next request means Finish while Finish is visible.
// Keep leaves the focus where the user put it.
void Focus(Wizard& w, const WizardControls& c) {
  HWND target = nullptr;
  switch (c.focus) {
    case WizardFocus::Keep:
      return;
    case WizardFocus::Next:
      target = w.Control(c.finishVisible ? kFinishId : kNextId);
      break;
    case WizardFocus::Disagree:
      target = w.Control(kDisagreeId);
      break;
    case WizardFocus::Cancel:
      target = w.Control(kCancelId);
      break;
  }
  // A hidden or disabled target gets no focus. WM_NEXTDLGCTL with TRUE takes wParam as the window
  // handle and also updates the default button.
  if (IsWindowVisible(target) && IsWindowEnabled(target))
    SendMessageW(w.window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(target), TRUE);
}

// Shows what the state says now, touching only what changed: the sequence
// redraws after every step.
void Draw(Wizard& w) {
  // The view is read fresh on every call, and an unchanged view costs nothing.
  const WizardControls& c = w.events->View();
  if (w.drawn && *w.drawn == c) return;
  // Values from the last drawn view. They decide the redraw suspension, the animation timer and
  // the focus below.
  const bool firstDraw = !w.drawn;
  const int screenBefore = firstDraw ? 0 : w.drawn->screen;
  const WizardFocus focusBefore = firstDraw ? WizardFocus::Keep : w.drawn->focus;
  const bool newScreen = firstDraw || screenBefore != c.screen;
  // A new screen's controls move before they show, and the whole window is
  // painted once at the end: nothing shows at its old place meanwhile.
  if (newScreen) SendMessageW(w.window, WM_SETREDRAW, FALSE, 0);
  // Runs on every draw; MoveTo skips controls already in place.
  Place(w, c);

  SetText(w.window, c.caption);
  SetText(w.Control(kTitleId), c.title);
  SetShown(w.Control(kTitleId), true);
  SetText(w.Control(kMainId), c.mainInstructions);
  SetText(w.Control(kPathId), c.installPath);
  SetText(w.Control(kChangeId), c.changeCaption);
  SetText(w.Control(kMoreId), c.moreInstructions);
  // The main text also shows on a screen where any association box is visible.
  const bool associationScreen = std::any_of(c.associations.begin(), c.associations.end(),
                                             [](const WizardCheck& box) { return box.visible; });
  SetShown(w.Control(kMainId), c.firstScreenVisible || associationScreen);
  SetShown(w.Control(kPathId), c.firstScreenVisible);
  SetShown(w.Control(kChangeId), c.firstScreenVisible && c.changeVisible);
  SetShown(w.Control(kMoreId), c.firstScreenVisible);
  ShowCheck(w.Control(kProgramsId), c.chkPrograms);
  ShowCheck(w.Control(kStartMenuId), c.chkStartMenu);
  ShowCheck(w.Control(kDesktopId), c.chkDesktop);
  ShowCheck(w.Control(kAllUsersId), c.chkAllUsers);
  ShowCheck(w.Control(kCurrentUserId), c.chkCurrentUser);

  // Rewritten only when it changes, so redraws leave the edit control's text and scroll position
  // alone.
  if (firstDraw || w.drawn->infoText != c.infoText) SetText(w.Control(kInfoId), c.infoText);
  SetText(w.Control(kAgreeId), c.agreeCaption);
  SetText(w.Control(kDisagreeId), c.disagreeCaption);
  SetChecked(w.Control(kAgreeId), c.agreeSelected);
  // Both radios come from one flag, so exactly one is checked.
  SetChecked(w.Control(kDisagreeId), !c.agreeSelected);
  for (const int id : {kInfoId, kAgreeId, kDisagreeId}) SetShown(w.Control(id), c.infoVisible);

  // Bounded by both counts, so a view with more entries than there are controls shows only the
  // first associationCount.
  for (size_t i = 0; i < w.associationCount && i < c.associations.size(); ++i)
    ShowCheck(w.Control(kAssociationId + static_cast<int>(i)), c.associations[i]);

  // The position and percent text are kept current even while they are hidden. For example, 42
  // becomes "42%".
  SendMessageW(w.Control(kProgressId), PBM_SETPOS, static_cast<WPARAM>(c.progressValue), 0);
  const std::u16string percent = FromWide(std::to_wstring(c.progressValue)) + u"%";
  SetText(w.Control(kPercentId), percent);
  SetShown(w.Control(kProgressId), c.progressVisible && !c.drawnProgress);
  SetShown(w.Control(kPercentId), c.progressVisible && !c.drawnProgress);
  SetText(w.Control(kDrawnBarId), percent);
  // Invalidated on every draw so the owner-drawn bar repaints with the new value.
  InvalidateRect(w.Control(kDrawnBarId), nullptr, FALSE);
  SetShown(w.Control(kDrawnBarId), c.progressVisible && c.drawnProgress);
  // Reacts only when playing starts or stops: the first frame restarts with its own delay, or the
  // timer stops. Redraws during play leave the timer running.
  const bool playing = c.animationPlaying && !w.animation.frames.empty();
  if (playing != (!firstDraw && w.drawn->animationPlaying && !w.animation.frames.empty())) {
    w.frame = 0;
    if (playing)
      SetTimer(w.window, kFrameTimer, w.animation.delaysMs[0], nullptr);
    else
      KillTimer(w.window, kFrameTimer);
  }
  SetShown(w.Control(kAnimationId), playing);
  // The taskbar is told only when visibility or value changes.
  if (firstDraw || w.drawn->progressVisible != c.progressVisible || w.drawn->progressValue != c.progressValue)
    ShowTaskbarProgress(w, c);

  ShowCheck(w.Control(kRunProgramId), c.chkFinish);
  ShowCheck(w.Control(kReadmeId), c.chkReadme);
  SetText(w.Control(kRestartId), c.restartText);
  SetShown(w.Control(kRestartId), c.restartLabelVisible);
  ShowCheck(w.Control(kRebootId), c.chkReboot);

  SetText(w.Control(kBackId), c.backCaption);
  SetText(w.Control(kNextId), c.nextCaption);
  SetText(w.Control(kCancelId), c.cancelCaption);
  SetText(w.Control(kFinishId), c.finishCaption);
  SetShown(w.Control(kBackId), c.backVisible);
  SetShown(w.Control(kNextId), c.nextVisible);
  SetEnabled(w.Control(kNextId), c.nextEnabled);
  SetShown(w.Control(kCancelId), c.cancelVisible);
  SetEnabled(w.Control(kCancelId), c.cancelEnabled);
  SetShown(w.Control(kFinishId), c.finishVisible);
  SetEnabled(w.Control(kFinishId), c.finishEnabled);
  // Enter presses the forward button of the screen.
  SendMessageW(w.window, DM_SETDEFID, c.finishVisible ? kFinishId : kNextId, 0);

  // Turns redraw back on and repaints the whole window, its frame and every child at once.
  if (newScreen) {
    SendMessageW(w.window, WM_SETREDRAW, TRUE, 0);
    RedrawWindow(w.window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
  }
  // Focus moves only on a new screen or a changed request, so the user's own focus survives other
  // redraws.
  if (newScreen || focusBefore != c.focus) Focus(w, c);
  // The copy kept here is what later draws compare against. The paint handlers read it too.
  w.drawn = c;
}

// The input goes to the state; a failure (the run's end among them) closes
// the window and travels on from ShowWizard.
void Send(Wizard& w, const WizardInput& input) {
  // Input after the end or a failure is dropped, so a queued click cannot reach the state again.
  if (w.done) return;
  try {
    w.events->Input(input);
    Draw(w);
  } catch (...) {
    // Only the first failure is kept; this is the same rule WizardProc follows.
    if (!w.failure) w.failure = std::current_exception();
    w.done = true;
    PostMessageW(w.window, WM_NULL, 0, 0);  // wakes the modal loop
  }
}

// Every id not listed counts as an association; OnCommand filters ids before calling.
WizardInputKind KindOf(int id) {
  switch (id) {
    case kNextId: return WizardInputKind::Next;
    case kBackId: return WizardInputKind::Back;
    case kCancelId: return WizardInputKind::Cancel;
    case kFinishId: return WizardInputKind::Finish;
    case kChangeId: return WizardInputKind::Change;
    case kAgreeId: return WizardInputKind::Agree;
    case kDisagreeId: return WizardInputKind::Disagree;
    case kProgramsId: return WizardInputKind::Programs;
    case kStartMenuId: return WizardInputKind::StartMenu;
    case kDesktopId: return WizardInputKind::Desktop;
    case kAllUsersId: return WizardInputKind::AllUsers;
    case kCurrentUserId: return WizardInputKind::CurrentUser;
    case kRunProgramId: return WizardInputKind::RunProgram;
    case kReadmeId: return WizardInputKind::Readme;
    case kRebootId: return WizardInputKind::Reboot;
    default: return WizardInputKind::Association;
  }
}

void OnCommand(Wizard& w, int id, int code) {
  // Only clicks count. Ids below kChangeId, above kFinishId and outside the association block are
  // ignored.
  if (code != BN_CLICKED) return;
  const bool association = id >= kAssociationId && id < kAssociationId + static_cast<int>(w.associationCount);
  if (!association && (id < kChangeId || id > kFinishId)) return;
  WizardInput input;
  input.kind = KindOf(id);
  // Auto check boxes and radios have already toggled by the time BN_CLICKED arrives, so this reads
  // the new state. Push buttons read as unchecked.
  input.checked = SendMessageW(w.Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
  if (association) input.index = static_cast<size_t>(id - kAssociationId);
  Send(w, input);
}

// The page is painted in the window colour and the band in button face with an etched top line.
// The tall picture goes on screens 1 and 5; on the others the corner picture and a line go under
// the header. Before the first draw it paints screen 1.
void OnPaint(Wizard& w) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(w.window, &paint);
  const int dpi = w.Dpi();
  RECT client{};
  GetClientRect(w.window, &client);
  RECT page = client;
  page.bottom -= Px(kButtonBand, dpi);
  RECT band = client;
  band.top = page.bottom;
  FillRect(dc, &page, GetSysColorBrush(COLOR_WINDOW));
  FillRect(dc, &band, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(dc, &band, EDGE_ETCHED, BF_TOP);
  const int screen = w.drawn ? w.drawn->screen : 1;
  if (PictureScreen(screen)) {
    DrawPicture(dc, w.tall, 0, 0, Px(SizesOf(w).pictureWidth, dpi), page.bottom);
  } else {
    const int side = Px(kSmallPicture, dpi);
    // The corner picture is centred vertically in the header, (1020 − 825) / 2 twips from the top
    // before rounding.
    DrawPicture(dc, w.corner, client.right - Px(kMargin, dpi) - side, (Px(kHeaderHeight, dpi) - side) / 2, side,
                side);
    RECT header = client;
    header.top = Px(kHeaderHeight, dpi);
    DrawEdge(dc, &header, EDGE_ETCHED, BF_TOP);
  }
  EndPaint(w.window, &paint);
}

// The bar of systems without visual styles: the highlight colour on the
// button face, the value written inside.
void OnDrawBar(const Wizard& w, const DRAWITEMSTRUCT& item) {
  RECT area = item.rcItem;
  FillRect(item.hDC, &area, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(item.hDC, &area, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  const int value = w.drawn ? w.drawn->progressValue : 0;
  RECT done = area;
  // The filled part is proportional to the value: a 300 px inner width at 42 fills 300 × 42 / 100
  // = 126 px.
  done.right = area.left + (area.right - area.left) * value / 100;
  FillRect(item.hDC, &done, GetSysColorBrush(COLOR_HIGHLIGHT));
  const std::wstring text = std::to_wstring(value) + L"%";
  const HGDIOBJ old = SelectObject(item.hDC, w.font);
  SetBkMode(item.hDC, TRANSPARENT);
  // From 50 the bar reaches the centred text, so the text switches to the highlight text colour.
  SetTextColor(item.hDC, GetSysColor(value >= 50 ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT));
  DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &area, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
  SelectObject(item.hDC, old);
}

// The animation's frame, centred in its place.
void OnDrawAnimation(const Wizard& w, const DRAWITEMSTRUCT& item) {
  FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_WINDOW));
  if (w.animation.frames.empty()) return;
  // Clamped at zero, so a frame wider than the control is drawn from its left edge.
  const int left = (item.rcItem.right - item.rcItem.left - w.animation.width) / 2;
  DrawPicture(item.hDC, w.animation.frames[w.frame], item.rcItem.left + std::max(0, left), item.rcItem.top,
              w.animation.width, w.animation.height);
}

// Advances with wraparound and repaints. Setting the same timer id again replaces the running
// timer, so each frame waits its own delay.
void NextFrame(Wizard& w) {
  if (w.animation.frames.empty()) return;
  w.frame = (w.frame + 1) % w.animation.frames.size();
  InvalidateRect(w.Control(kAnimationId), nullptr, FALSE);
  SetTimer(w.window, kFrameTimer, w.animation.delaysMs[w.frame], nullptr);
}

// The picture buttons: a push button's frame around an arrow, a cross or a
// tick, greyed while disabled; their captions stay their window texts.
void OnDrawPictureButton(const DRAWITEMSTRUCT& item) {
  UINT state = DFCS_BUTTONPUSH;
  if (item.itemState & ODS_SELECTED) state |= DFCS_PUSHED;
  if (item.itemState & ODS_DISABLED) state |= DFCS_INACTIVE;
  RECT area = item.rcItem;
  DrawFrameControl(item.hDC, &area, DFC_BUTTON, state);
  // A pressed button draws its symbol 1 px lower and to the right. The symbol's radius is a
  // quarter of the height, never under 3 px.
  const int pressed = (item.itemState & ODS_SELECTED) ? 1 : 0;
  const int cx = (area.left + area.right) / 2 + pressed;
  const int cy = (area.top + area.bottom) / 2 + pressed;
  const int r = std::max(3, static_cast<int>(area.bottom - area.top) / 4);
  const COLORREF colour = GetSysColor(item.itemState & ODS_DISABLED ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
  const HPEN pen = CreatePen(PS_SOLID, std::max(2, r / 3), colour);
  const HBRUSH brush = CreateSolidBrush(colour);
  const HGDIOBJ oldPen = SelectObject(item.hDC, pen);
  const HGDIOBJ oldBrush = SelectObject(item.hDC, brush);
  // Next and Back get a filled arrow pointing in direction d, Cancel a cross, and Finish, the only
  // other owner-drawn push button, a tick.
  if (item.CtlID == kNextId || item.CtlID == kBackId) {
    const int d = item.CtlID == kNextId ? 1 : -1;
    const POINT arrow[] = {{cx - d * r, cy - r}, {cx + d * r, cy}, {cx - d * r, cy + r}};
    Polygon(item.hDC, arrow, 3);
  } else if (item.CtlID == kCancelId) {
    const POINT one[] = {{cx - r, cy - r}, {cx + r, cy + r}};
    const POINT two[] = {{cx - r, cy + r}, {cx + r, cy - r}};
    Polyline(item.hDC, one, 2);
    Polyline(item.hDC, two, 2);
  } else {
    const POINT tick[] = {{cx - r, cy}, {cx - r / 3, cy + r * 2 / 3}, {cx + r, cy - r * 2 / 3}};
    Polyline(item.hDC, tick, 3);
  }
  // The old objects go back into the DC before the created pen and brush are deleted.
  SelectObject(item.hDC, oldBrush);
  SelectObject(item.hDC, oldPen);
  DeleteObject(brush);
  DeleteObject(pen);
  if (item.itemState & ODS_FOCUS) {
    RECT focus = item.rcItem;
    // The focus rectangle is drawn 4 px inside the button's edge.
    InflateRect(&focus, -4, -4);
    DrawFocusRect(item.hDC, &focus);
  }
}

// "Change" looks like a link and acts as a button: it takes the focus and
// answers Enter and Space.
void OnDrawLink(Wizard& w, const DRAWITEMSTRUCT& item) {
  FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_WINDOW));
  // The caption comes from the last drawn view, not the control's window text, and is empty before
  // the first draw.
  const std::wstring text = Wide(w.drawn ? w.drawn->changeCaption : std::u16string());
  const HGDIOBJ old = SelectObject(item.hDC, w.linkFont);
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, kLinkColour);
  RECT area = item.rcItem;
  DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &area, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
  if (item.itemState & ODS_FOCUS) {
    // DT_CALCRECT measures the text's width. The focus rectangle then hugs the text but keeps the
    // control's full height.
    RECT measured = item.rcItem;
    DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &measured,
              DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_CALCRECT);
    measured.top = item.rcItem.top;
    measured.bottom = item.rcItem.bottom;
    DrawFocusRect(item.hDC, &measured);
  }
  SelectObject(item.hDC, old);
}

// The package's file, else the look's own picture, else the first look's.
HBITMAP LoadPicture(Wizard& w, const std::u16string& file, const std::u16string& resource,
                    const wchar_t* firstLook, int width, int height) {
  if (!file.empty()) {
    if (HBITMAP picture = LoadPictureFile(Wide(file), width, height)) return picture;
    if (w.unreadableReported.insert(file).second) w.events->PictureUnreadable(file);
  }
  if (HBITMAP picture = LoadPngResource(Wide(resource), width, height)) return picture;
  return LoadPngResource(firstLook, width, height);
}

// Runs at creation and on each DPI change. It rebuilds the fonts for the DPI, sizes and centres
// the window, and then loads pictures for the new client size. The window must be resized first,
// because the tall picture's height comes from the client area.
void LayOut(Wizard& w) {
  const int dpi = w.Dpi();
  w.FreeResources();
  w.font = MakeFont(w.look->font, dpi, false);
  w.titleFont = MakeFont(w.look->titleFont, dpi, true);
  w.linkFont = MakeFont(w.look->font, dpi, false, true);
  w.agreeFont = MakeFont(w.look->font, dpi, !w.look->regularAgreementFont);
  for (HWND child = GetWindow(w.window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const int id = GetDlgCtrlID(child);
    // The title gets titleFont and the two radios agreeFont; every other child gets font.
    const HFONT font = id == kTitleId                       ? w.titleFont
                       : id == kAgreeId || id == kDisagreeId ? w.agreeFont
                                                             : w.font;
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  const Sizes& size = SizesOf(w);
  const RECT area = WorkArea(w.window);
  const int width = Px(size.width, dpi);
  const int height = Px(size.height, dpi);
  // Centres the window in the work area: a 1920 px wide area and an 800 px window give left = 560.
  SetWindowPos(w.window, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  RECT client{};
  GetClientRect(w.window, &client);
  const int pageHeight = client.bottom - Px(kButtonBand, dpi);
  const WizardPictures& pictures = w.look->pictures;
  w.tall = LoadPicture(w, w.look->leftPictureFile, pictures.tall, L"MODERN05", Px(size.pictureWidth, dpi), pageHeight);
  w.corner = LoadPicture(w, w.look->smallPictureFile, pictures.corner, L"MODERNSMALL25", Px(kSmallPicture, dpi),
                         Px(kSmallPicture, dpi));
  // Controls are re-placed only when a view has been drawn; the first Draw places them otherwise.
  if (w.drawn) Place(w, *w.drawn);
  InvalidateRect(w.window, nullptr, TRUE);
}

// Creation order sets the tab order. The associations are created right after CurrentUser so they
// follow it. WS_GROUP on Agree, RunProgram and Cancel closes the Agree/Disagree radio group and
// starts new tab groups.
void CreateControls(Wizard& w) {
  struct ControlRow {
    int id;
    const wchar_t* className;
    DWORD style;
    DWORD exStyle;
  };
  constexpr DWORD kCheck = WS_TABSTOP | BS_AUTOCHECKBOX | BS_MULTILINE;
  // With picture buttons, Back, Cancel and Finish become owner-drawn like Next and are painted by
  // OnDrawPictureButton.
  const DWORD push = w.look->pictureButtons ? BS_OWNERDRAW : BS_PUSHBUTTON;
  // Next first, Back second in the tab order, as the buttons' creation order.
  const ControlRow controls[] = {
      {kNextId, L"BUTTON", WS_TABSTOP | (w.look->pictureButtons ? BS_OWNERDRAW : BS_DEFPUSHBUTTON), 0},
      {kBackId, L"BUTTON", WS_TABSTOP | push, 0},
      {kTitleId, L"STATIC", SS_LEFT | SS_NOPREFIX, 0},
      {kMainId, L"STATIC", SS_LEFT | SS_NOPREFIX, 0},
      {kPathId, L"STATIC", SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, 0},
      {kChangeId, L"BUTTON", WS_TABSTOP | BS_OWNERDRAW, 0},
      {kMoreId, L"STATIC", SS_LEFT | SS_NOPREFIX, 0},
      {kProgramsId, L"BUTTON", kCheck, 0},
      {kStartMenuId, L"BUTTON", kCheck, 0},
      {kDesktopId, L"BUTTON", kCheck, 0},
      {kAllUsersId, L"BUTTON", kCheck, 0},
      {kCurrentUserId, L"BUTTON", kCheck, 0},
      {kInfoId, L"EDIT", WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, WS_EX_CLIENTEDGE},
      {kAgreeId, L"BUTTON", WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0},
      {kDisagreeId, L"BUTTON", BS_AUTORADIOBUTTON, 0},
      {kProgressId, PROGRESS_CLASSW, 0, 0},
      {kPercentId, L"STATIC", SS_LEFT | SS_NOPREFIX, 0},
      {kDrawnBarId, L"STATIC", SS_OWNERDRAW, 0},
      {kAnimationId, L"STATIC", SS_OWNERDRAW, 0},
      {kRunProgramId, L"BUTTON", kCheck | WS_GROUP, 0},
      {kReadmeId, L"BUTTON", kCheck, 0},
      {kRestartId, L"STATIC", SS_LEFT | SS_NOPREFIX, 0},
      {kRebootId, L"BUTTON", kCheck, 0},
      {kCancelId, L"BUTTON", WS_TABSTOP | WS_GROUP | push, 0},
      {kFinishId, L"BUTTON", WS_TABSTOP | push, 0},
  };
  for (const ControlRow& c : controls) {
    CreateChild(w.window, c.id, c.className, u"", c.style, c.exStyle);
    if (c.id == kCurrentUserId)
      for (size_t i = 0; i < w.associationCount; ++i)
        CreateChild(w.window, kAssociationId + static_cast<int>(i), L"BUTTON", u"", kCheck);
  }
  // Range 0 to 100, matching the percent the view gives.
  SendMessageW(w.Control(kProgressId), PBM_SETRANGE32, 0, 100);
}

// HrInit must succeed before the list is used. On any failure the pointer is released, and taskbar
// progress stays off.
void ConnectTaskbar(Wizard& w) {
  if (!w.look->taskbarProgress) return;
  if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                              reinterpret_cast<void**>(w.taskbar.put()))) ||
      FAILED(w.taskbar->HrInit()))
    w.taskbar.reset();
}

LRESULT Handle(Wizard& w, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(w, LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_PAINT:
      OnPaint(w);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT covers it all
    // Only owner-drawn controls send this, so the last branch gets only the picture buttons.
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item.CtlID == kChangeId)
        OnDrawLink(w, item);
      else if (item.CtlID == kDrawnBarId)
        OnDrawBar(w, item);
      else if (item.CtlID == kAnimationId)
        OnDrawAnimation(w, item);
      else
        OnDrawPictureButton(item);
      return TRUE;
    }
    case WM_CTLCOLORSTATIC: {
      // Texts and boxes on the white page; the path in the folder colour.
      const HDC dc = reinterpret_cast<HDC>(wParam);
      const HWND control = reinterpret_cast<HWND>(lParam);
      SetBkColor(dc, GetSysColor(COLOR_WINDOW));
      SetTextColor(dc, GetDlgCtrlID(control) == kPathId ? kPathColour : GetSysColor(COLOR_WINDOWTEXT));
      // Returning the brush makes static texts, check boxes, radios and the read-only info edit
      // paint on the window colour.
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    // The hand shows over Change. The busy cursor shows only over the client area, and everything
    // else gets the default cursor.
    case WM_SETCURSOR: {
      const HWND over = reinterpret_cast<HWND>(wParam);
      if (over == w.Control(kChangeId)) {
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32649)));  // the hand
        return TRUE;
      }
      // Working, yet Cancel still answers.
      if (w.drawn && w.drawn->busy && LOWORD(lParam) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32650)));  // arrow and hourglass
        return TRUE;
      }
      break;
    }
    case WM_TIMER:
      if (wParam != kFrameTimer) break;
      NextFrame(w);
      return 0;
    // Closing becomes a Close input, and returning 0 keeps DefWindowProcW from destroying the
    // window. The state decides what happens.
    case WM_CLOSE:
      Send(w, WizardInput{WizardInputKind::Close});
      return 0;
    // The window is laid out and centred again at its own size, and the suggested rectangle is not
    // used.
    case WM_DPICHANGED:
      LayOut(w);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(w.window, message, wParam, lParam);
}

// Nothing may throw through the system's call: a failure ends the window
// and travels on after the modal loop.
LRESULT CALLBACK WizardProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages sent during CreateWindowExW and after Show detaches the state reach no handler.
  Wizard* w = From(window);
  if (!w) return DefWindowProcW(window, message, wParam, lParam);
  try {
    return Handle(*w, message, wParam, lParam);
  } catch (...) {
    if (!w->failure) w->failure = std::current_exception();
    w->done = true;
    PostMessageW(window, WM_NULL, 0, 0);  // wakes the modal loop
    return 0;
  }
}

// The lambdas hold w by reference; Show's Wizard outlives RunModal, which uses them.
ModalKeys WizardKeys(Wizard& w) {
  ModalKeys keys;
  keys.enter = [&w] {
    // A focused push button or box takes Enter as a click; elsewhere the
    // screen's forward button does.
    const HWND focus = GetFocus();
    // Only the window's own children count as focused controls.
    const int id = focus && GetParent(focus) == w.window ? GetDlgCtrlID(focus) : 0;
    const bool button = id == kChangeId || id == kBackId || id == kNextId || id == kCancelId || id == kFinishId;
    // A focused box or radio leaves Enter to the screen's forward button: Finish while it is
    // visible, otherwise Next.
    const int pressed = button ? id : (w.drawn && w.drawn->finishVisible ? kFinishId : kNextId);
    if (IsWindowVisible(w.Control(pressed)) && IsWindowEnabled(w.Control(pressed)))
      OnCommand(w, pressed, BN_CLICKED);
  };
  keys.escape = [&w] {
    // Escape presses Cancel whenever it is visible.
    if (IsWindowVisible(w.Control(kCancelId))) OnCommand(w, kCancelId, BN_CLICKED);
  };
  // Returns whether the key was taken: only F11 and F12 are, as two distinct inputs.
  keys.alt = [&w](WPARAM key) {
    if (key != VK_F11 && key != VK_F12) return false;
    Send(w, WizardInput{key == VK_F11 ? WizardInputKind::AltF11 : WizardInputKind::AltF12});
    return true;
  };
  return keys;
}

}  // namespace

// Creates the window at zero size for LayOut to size, then attaches the state and builds it. It
// runs the modal loop only if setup did not fail. Afterwards it detaches the state before
// destroying the window and drains pending messages, and only then rethrows a failure.
void Win32WizardWindow::Show(const WizardLook& look, WizardEvents& events) {
  RegisterControlClasses(ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES);
  RegisterWindowClass(kClassName, WizardProc);
  const ComScope com;
  Wizard w;
  w.look = &look;
  w.events = &events;
  // The first view fixes how many association controls exist for the whole run.
  w.associationCount = events.View().associations.size();
  // A file that cannot be played leaves the screen without an animation.
  if (!look.animationFile.empty()) w.animation = LoadGifFile(Wide(look.animationFile));
  w.window = CreateWindowExW(WS_EX_CONTROLPARENT | WS_EX_APPWINDOW, kClassName, Wide(events.View().caption).c_str(),
                             WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, 0, 0, 0, 0,
                             nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  // If the window cannot be created, Show returns without running the wizard and without throwing.
  if (!w.window) return;
  SetEngineIcon(w.window);
  SetWindowLongPtrW(w.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&w));
  try {
    CreateControls(w);
    LayOut(w);
    ConnectTaskbar(w);
    Draw(w);
  } catch (...) {
    w.failure = std::current_exception();
    w.done = true;
  }
  // Set before the modal loop so Redraw can reach this window while it runs, and cleared right
  // after.
  wizard_ = &w;
  if (!w.done) {
    ShowWindow(w.window, SW_SHOW);
    SetForegroundWindow(w.window);
    RunModal(w.window, w.done, WizardKeys(w));
  }
  wizard_ = nullptr;
  // The timer stops and the state is detached, so messages still queued reach only DefWindowProcW
  // while w is being torn down.
  KillTimer(w.window, kFrameTimer);
  SetWindowLongPtrW(w.window, GWLP_USERDATA, 0);
  DestroyWindow(w.window);
  PumpPendingMessages();
  if (w.failure) std::rethrow_exception(w.failure);
}

// Does nothing when no window is showing or the run has ended. UpdateWindow paints what Draw
// invalidated at once, without waiting for the message loop.
void Win32WizardWindow::Redraw() {
  if (!wizard_ || wizard_->done) return;
  Draw(*wizard_);
  UpdateWindow(wizard_->window);
}

}  // namespace kvo::win32
