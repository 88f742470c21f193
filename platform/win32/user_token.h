// The Windows form of a user's token, shared by the accounts and the
// launcher: the token the account checks took is the one a program runs with.
#pragma once

#include <windows.h>

#include "platform/user_token.h"

namespace kvo::win32 {

class Win32UserToken : public UserToken {
 public:
  explicit Win32UserToken(HANDLE token) : token_(token) {}
  ~Win32UserToken() override {
    if (token_) CloseHandle(token_);
  }
  Win32UserToken(const Win32UserToken&) = delete;
  Win32UserToken& operator=(const Win32UserToken&) = delete;
  HANDLE get() const { return token_; }

 private:
  HANDLE token_;
};

}  // namespace kvo::win32
