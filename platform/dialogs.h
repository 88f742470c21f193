// The system's own message box, the common-controls set-up and the engine's
// own notice window.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_font.h"

namespace kvo {

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, YesNo };

struct MessageRequest {
  std::u16string text;
  std::u16string title;
  MessageIcon icon = MessageIcon::None;
  // Above every window, for messages shown before the engine has one.
  bool systemModal = false;
  MessageButtons buttons = MessageButtons::Ok;
};

struct NoticeButton {
  bool visible = false;
  std::u16string caption;
  int result = 0;  // what pressing it answers
  bool bold = false;
  bool isDefault = false;  // Enter presses it
};

// Everything the notice window shows; the layout rules are in
// platform/notice_layout.h.
struct NoticeWindow {
  std::u16string title;
  std::u16string message;
  // The PNG resource of the icon; empty shows none.
  std::u16string iconResource;
  // Right, middle, left.
  std::array<NoticeButton, 3> buttons;
  bool checkVisible = false;
  std::u16string checkCaption;
  WindowFont messageFont;
  WindowFont buttonFont;
  WindowFont checkFont;
  // What the close box and Escape answer; 0 refuses them.
  int closeResult = 0;
};

struct NoticeAnswer {
  int result = 0;  // 0 when no button was pressed
  bool checkTicked = false;
};

// The licence or information text with its agree and disagree choices.
struct DisclaimerWindow {
  std::u16string title;  // the caption and the heading
  std::u16string text;
  // The label unless the text does not fit it; then the text box.
  bool preferLabel = false;
  std::u16string agreeCaption;
  std::u16string disagreeCaption;
  std::u16string cancelCaption;
  std::u16string installCaption;
  WindowFont titleFont;
  WindowFont labelFont;
  WindowFont textBoxFont;  // the text box and the two choices
  WindowFont buttonFont;
};

enum class DisclaimerAnswer { Install, Cancel, Closed };

// The question whether to close the programs that are in the install's way.
struct CloseProcessWindow {
  std::u16string caption;
  std::u16string iconResource;  // a PNG resource, as the notice's
  std::u16string intro;         // lblCloseProcess1
  std::u16string processList;   // txtProcessList: read-only, both scroll bars
  std::u16string advice;        // lblCloseProcess2
  std::u16string question;      // lblCloseProcess3
  // The advice is long enough to need more room: the question moves down.
  bool longAdvice = false;
  std::u16string yesCaption;
  std::u16string noCaption;
  WindowFont labelFont;
  WindowFont listFont;
  WindowFont buttonFont;
};


// The "Installing" notice of passive runs and patches.
struct InstallingWindow {
  std::u16string title;
  std::u16string text;
  WindowFont font;
  // A GIF file to play below the text; empty for none.
  std::u16string animationFile;
};

// The welcome splash's background colour.
struct SplashColour {
  int red = 0;
  int green = 0;
  int blue = 0;
  bool operator==(const SplashColour&) const = default;
};

// FadeWelcome: a borderless window with a yellow caption on a fading colour.
struct SplashWindow {
  std::u16string caption;
  WindowFont font;
};

// The "Select Folder" window: its captions and fonts, and where its folder
// tree opens.
struct FolderBrowseWindow {
  std::u16string title;
  std::u16string okCaption;
  std::u16string cancelCaption;
  std::u16string restoreCaption;
  WindowFont font;
  std::u16string treeFolder;
};

// What the folder window shows after an event.
struct FolderBrowseView {
  char16_t drive = 0;
  std::u16string text;
  bool restoreDefaultVisible = false;
  bool timerRunning = false;
  // Where the tree reloads; handed over once.
  std::optional<std::u16string> treeReload;
};

// The folder window's events go to its state; the window then shows View().
// Only what the user does is reported: the window's own changes are not.
class FolderBrowseEvents {
 public:
  virtual ~FolderBrowseEvents() = default;
  virtual void Activated() = 0;
  virtual void TreeSelectionChanged(std::u16string_view path) = 0;
  virtual void TextChanged(std::u16string_view text) = 0;
  virtual void DriveChosen(char16_t drive) = 0;
  virtual void RestoreDefaultClicked() = 0;
  virtual void TimerElapsed() = 0;
  // True when the window closes.
  virtual bool OkClicked() = 0;
  virtual void CancelClicked() = 0;
  virtual FolderBrowseView View() = 0;
  // The drive letters, and a folder's subfolders by name, in display order.
  virtual std::vector<char16_t> Drives() = 0;
  virtual std::vector<std::u16string> SubFolders(std::u16string_view folder) = 0;
};

// The folder window's timer, in milliseconds.
inline constexpr unsigned kFolderBrowseTimerMs = 4000;

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Shows the box and waits for an answer; returns the button id: 1 (OK), 6
  // (Yes) or 7 (No).
  virtual int ShowMessage(const MessageRequest& request) = 0;
  // Registers the extended common-control classes; false on failure.
  virtual bool InitCommonControls() = 0;
  // Shows the engine's notice window modally, centred on the screen, while
  // the run's other windows keep repainting; answers when a button is pressed.
  virtual NoticeAnswer ShowNotice(const NoticeWindow& window) = 0;
  // Shows the Disclaimer window modally until the user starts the install,
  // cancels or closes it.
  virtual DisclaimerAnswer ShowDisclaimer(const DisclaimerWindow& window) = 0;
  // Modal; true for the first button (Yes), false for No or the close box.
  virtual bool ShowCloseProcess(const CloseProcessWindow& window) = 0;
  // Shows the "Installing" notice without waiting, until HideInstalling.
  virtual void ShowInstalling(const InstallingWindow& window) = 0;
  virtual void HideInstalling() = 0;
  // Shows the splash, calls `tick` every 100 ms for the next background
  // colour until it answers true, then waits 1.5 s more and returns with the
  // splash still showing, until HideSplash.
  virtual void RunSplash(const SplashWindow& window, std::function<bool(SplashColour&)> tick) = 0;
  virtual void HideSplash() = 0;
  // Shows the folder window modally, owned by the active window, until OK
  // or Cancel closes it.
  virtual void ShowFolderBrowse(const FolderBrowseWindow& window, FolderBrowseEvents& events) = 0;
  // Lets the thread's pending window messages run once.
  virtual void ProcessPendingMessages() = 0;
};

}  // namespace kvo
