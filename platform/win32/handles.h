// Kernel handles that close themselves, and the Windows form of a user's
// token, shared by the accounts and the launcher: the token the account
// checks took is the one a program runs with; COM for the length of a call.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <memory>
#include <utility>

#include "platform/user_token.h"

namespace kvo::win32 {

class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle = nullptr) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~OwnedHandle() {
    if (handle_) CloseHandle(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, nullptr); }
  void reset(HANDLE handle) {
    if (handle_) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};

class Win32UserToken : public UserToken {
 public:
  explicit Win32UserToken(HANDLE token) : token_(token) {}
  HANDLE get() const { return token_.get(); }

 private:
  OwnedHandle token_;
};

// COM for the shell's handlers, for the length of one call.
class ComScope {
 public:
  ComScope() : ready_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComScope() {
    if (ready_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool ready_;
};

// A COM interface pointer released with its owner.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T** put() { return &p_; }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// A primary token duplicated from the process's own; nullptr on failure, with
// the system's error code in `error`.
std::unique_ptr<UserToken> DuplicatePrimaryToken(DWORD processId, DWORD& error);

}  // namespace kvo::win32
