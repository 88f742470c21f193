// The fake system: 64-bit Windows 10 22H2 workstation unless a test says
// otherwise; records what the engine asked of it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/hardware.h"
#include "platform/system_info.h"

namespace kvo::fake {

class FakeSystemInfo : public SystemInfo {
 public:
  std::optional<OsVersionReport> version = OsVersionReport{10, 0, 19045, 2, u""};
  std::optional<OsVersionDetails> details = OsVersionDetails{0, 0, 0x100, 1};
  bool wow64 = true;
  std::optional<int32_t> depPolicy = 2;
  bool themeActive = true;
  std::map<std::u16string, std::u16string> environment{
      {u"PROCESSOR_ARCHITECTURE", u"x86"}, {u"PROCESSOR_ARCHITEW6432", u"AMD64"}};  // by upper-cased name
  bool redirectionWorks = true;
  bool shutdownPrivilegeHeld = true;

  // What was asked.
  bool ghostingDisabled = false;
  int redirectionChanges = 0;
  bool redirectionOff = false;
  int privilegeRequests = 0;
  int restartRequests = 0;
  int associationNotices = 0;
  // System Restore: whether it makes points, and each point's description
  // with whether it was closed or removed; a point's sequence is its index.
  bool restorePointsWork = true;
  struct RestorePoint {
    std::u16string description;
    bool ended = false;
    bool removed = false;
  };
  std::vector<RestorePoint> restorePoints;
  std::optional<uint32_t> internetFlags;
  std::optional<uint32_t> networkAliveFlags;

  std::optional<OsVersionReport> Version() const override { return version; }
  std::optional<OsVersionDetails> VersionDetails() const override { return details; }
  bool IsWow64() const override { return wow64; }
  std::optional<int32_t> SystemDepPolicy() const override { return depPolicy; }
  bool IsThemeActive() const override { return themeActive; }
  void DisableWindowsGhosting() override { ghostingDisabled = true; }
  std::optional<std::u16string> EnvironmentVariable(std::u16string_view name) const override;
  bool DisableRedirection() override;
  bool RevertRedirection() override;
  bool EnableShutdownPrivilege() override;
  bool RequestRestart() override;
  std::optional<int64_t> BeginRestorePoint(std::u16string_view description) override;
  bool EndRestorePoint(int64_t sequence) override;
  bool RemoveRestorePoint(int64_t sequence) override;
  void NotifyAssociationsChanged() override { ++associationNotices; }
  std::optional<uint32_t> InternetConnection() const override { return internetFlags; }
  std::optional<uint32_t> NetworkAlive() const override { return networkAliveFlags; }
};

// A computer with 8 GiB of memory, a 1024x768 screen in 32-bit colour and
// "." as decimal separator; every volume has 100 GiB of 500 GiB free.
class FakeHardware : public Hardware {
 public:
  std::optional<MemoryStatus> memory = MemoryStatus{8ull << 30, 5ull << 30};
  std::optional<VolumeSpace> space = VolumeSpace{500ull << 30, 100ull << 30};
  ScreenPixels screen{1024, 768};
  int colourBits = 32;
  std::u16string separator = u".";
  mutable std::vector<std::u16string> measuredFolders;

  std::optional<MemoryStatus> Memory() const override { return memory; }
  std::optional<VolumeSpace> Space(std::u16string_view folder) const override {
    measuredFolders.emplace_back(folder);
    return space;
  }
  ScreenPixels PrimaryScreen() const override { return screen; }
  int ColourBits() const override { return colourBits; }
  std::u16string DecimalSeparator() const override { return separator; }
};

// What the run asked the sound player to do, in order: "wave FILE",
// "wave FILE loop", "media FILE", "stop wave", "stop media".
class FakeAudio : public AudioOutput {
 public:
  std::vector<std::u16string> events;

  void PlayWave(std::u16string_view file, bool loop) override {
    events.push_back(u"wave " + std::u16string(file) + (loop ? u" loop" : u""));
  }
  void StopWave() override { events.emplace_back(u"stop wave"); }
  void PlayMedia(std::u16string_view file, bool loop) override {
    events.push_back(u"media " + std::u16string(file) + (loop ? u" loop" : u""));
  }
  void StopMedia() override { events.emplace_back(u"stop media"); }
};

}  // namespace kvo::fake
