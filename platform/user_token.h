// A primary token of another account, held by the engine for as long as it
// acts for that account; releasing it closes the system's handle.
#pragma once

namespace kvo {

class UserToken {
 public:
  virtual ~UserToken() = default;
};

}  // namespace kvo
