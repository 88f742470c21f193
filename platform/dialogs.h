// The system's own message box and the common-controls set-up.
#pragma once

#include <string>

namespace kvo {

enum class MessageIcon { None, Information, Warning, Error };

struct MessageRequest {
  std::u16string text;
  std::u16string title;
  MessageIcon icon = MessageIcon::None;
  // Above every window, for messages shown before the engine has one.
  bool systemModal = false;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Shows a box with an OK button and waits for it; returns the button id (1).
  virtual int ShowMessage(const MessageRequest& request) = 0;
  // Registers the extended common-control classes; false on failure.
  virtual bool InitCommonControls() = 0;
};

}  // namespace kvo
