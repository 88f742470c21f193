/*
 * Duplicates a process's token into a primary token, which a new process can run with and the
 * returned Win32UserToken owns; failure gives nullptr and GetLastError's code.
 */
#include "platform/win32/handles.h"

namespace kvo::win32 {

std::unique_ptr<UserToken> DuplicatePrimaryToken(DWORD processId, DWORD& error) {
  const OwnedHandle process(OpenProcess(MAXIMUM_ALLOWED, FALSE, processId));
  HANDLE opened = nullptr;
  HANDLE duplicate = nullptr;
  const bool ok = process.get() && OpenProcessToken(process.get(), TOKEN_DUPLICATE, &opened);
  const OwnedHandle token(opened);
  if (!ok ||
      !DuplicateTokenEx(token.get(), MAXIMUM_ALLOWED, nullptr, SecurityIdentification, TokenPrimary, &duplicate)) {
    error = GetLastError();
    return nullptr;
  }
  return std::make_unique<Win32UserToken>(duplicate);
}

}  // namespace kvo::win32
