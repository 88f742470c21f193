// The system's own message box and the common-controls set-up.
#pragma once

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

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Shows the box and waits for an answer; returns the button id: 1 (OK), 6
  // (Yes) or 7 (No).
  virtual int ShowMessage(const MessageRequest& request) = 0;
  // Registers the extended common-control classes; false on failure.
  virtual bool InitCommonControls() = 0;
};

}  // namespace kvo
