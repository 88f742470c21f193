// The system's own message box, the common-controls set-up and the engine's
// own notice window.
#pragma once

#include <array>
#include <string>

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

// A font by name, size in points and character set.
struct WindowFont {
  std::u16string name;
  int points = 0;
  int charset = 1;
  bool bold = false;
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
};

}  // namespace kvo
