// A primary token of another account. Only the account checks of the engine
// obtain one, so a program started with it runs as that checked account;
// releasing it closes the system's handle.
#pragma once

namespace kvo {

class UserToken {
 public:
  virtual ~UserToken() = default;
};

}  // namespace kvo
