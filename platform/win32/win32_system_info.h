// The Windows back end of SystemInfo.
#pragma once

#include "platform/system_info.h"

namespace kvo::win32 {

// Overrides each member it declares from SystemInfo. The queries report failure through an empty
// std::optional or a false result, and only the const members promise to leave the object
// unchanged.
class Win32SystemInfo : public SystemInfo {
 public:
  std::optional<OsVersionReport> Version() const override;
  std::optional<OsVersionDetails> VersionDetails() const override;
  bool IsWow64() const override;
  std::optional<int32_t> SystemDepPolicy() const override;
  bool IsThemeActive() const override;
  void DisableWindowsGhosting() override;
  std::optional<std::u16string> EnvironmentVariable(std::u16string_view name) const override;
  bool DisableRedirection() override;
  bool RevertRedirection() override;
  bool EnableShutdownPrivilege() override;
  bool RequestRestart() override;
  void NotifyAssociationsChanged() override;
  std::optional<int64_t> BeginRestorePoint(std::u16string_view description) override;
  bool EndRestorePoint(int64_t sequence) override;
  bool RemoveRestorePoint(int64_t sequence) override;
  std::optional<uint32_t> InternetConnection() const override;
  std::optional<uint32_t> NetworkAlive() const override;

 private:
  // The only data member, starting null. As a raw untyped pointer, the implicitly generated
  // destructor does not release it.
  void* redirectionState_ = nullptr;
};

}  // namespace kvo::win32
