// What the system says about itself: its version, its bit-ness, DEP and
// visual styles, environment variables, the restart of the computer and its
// restore points.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvo {

// The plain version query, as the system reports it. On the 9x platform the
// build field carries the whole packed version.
struct OsVersionReport {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  uint32_t platformId = 0;
  std::u16string csdVersion;  // may hold the buffer's NUL padding
};

// The extended version query's additional fields.
struct OsVersionDetails {
  uint16_t servicePackMajor = 0;
  uint16_t servicePackMinor = 0;
  uint16_t suiteMask = 0;
  uint8_t productType = 0;
};

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;

  // The true version, whatever compatibility the executable declares;
  // nullopt when the query fails.
  virtual std::optional<OsVersionReport> Version() const = 0;
  virtual std::optional<OsVersionDetails> VersionDetails() const = 0;
  // The calling 32-bit process runs under WOW64; false when the call is
  // missing or fails.
  virtual bool IsWow64() const = 0;
  // The system DEP policy (0..3); nullopt when the call is missing.
  virtual std::optional<int32_t> SystemDepPolicy() const = 0;
  // Visual styles are active; false when the theme library is missing.
  virtual bool IsThemeActive() const = 0;
  // Keeps the system from replacing a busy window with a ghost copy.
  virtual void DisableWindowsGhosting() = 0;
  // nullopt when the variable is not set.
  virtual std::optional<std::u16string> EnvironmentVariable(std::u16string_view name) const = 0;

  // 64-bit file-system redirection of the calling thread, off and back on.
  virtual bool DisableRedirection() = 0;
  virtual bool RevertRedirection() = 0;

  // Enables the shutdown privilege in the process token; false when any step
  // fails or the privilege is not held.
  virtual bool EnableShutdownPrivilege() = 0;
  // Asks the system to restart; false when it refuses.
  virtual bool RequestRestart() = 0;
  // Tells the shell that file associations changed.
  virtual void NotifyAssociationsChanged() = 0;

  // System Restore: a restore point opened before an application install,
  // with its sequence number; nullopt when the system makes none.
  virtual std::optional<int64_t> BeginRestorePoint(std::u16string_view description) = 0;
  // Closes the point that Begin opened; false when the system refuses.
  virtual bool EndRestorePoint(int64_t sequence) = 0;
  // Removes the point; false when the system refuses.
  virtual bool RemoveRestorePoint(int64_t sequence) = 0;

  // InternetGetConnectedState's flags when it reports a connection; nullopt
  // when it reports none or cannot be asked.
  virtual std::optional<uint32_t> InternetConnection() const = 0;
  // IsNetworkAlive's flags when it reports a live network; nullopt otherwise.
  virtual std::optional<uint32_t> NetworkAlive() const = 0;
};

// 64-bit file-system redirection off for a scope when `wanted`, and back on
// at its end on every way out: files installed with redirection off are found
// with it off.
class RedirectionOff {
 public:
  RedirectionOff(SystemInfo& system, bool wanted) : system_(system), off_(wanted && system.DisableRedirection()) {}
  ~RedirectionOff() {
    if (off_) system_.RevertRedirection();
  }
  RedirectionOff(const RedirectionOff&) = delete;
  RedirectionOff& operator=(const RedirectionOff&) = delete;

 private:
  SystemInfo& system_;
  bool off_;
};

}  // namespace kvo
