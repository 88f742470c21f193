// What the computer has: memory, the space of a volume, the screen and the
// user's number format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvo {

struct MemoryStatus {
  uint64_t total = 0;      // physical memory, bytes
  uint64_t available = 0;
};

struct VolumeSpace {
  uint64_t total = 0;  // bytes of the volume
  uint64_t free = 0;   // free bytes of the volume, not only the caller's share
};

struct ScreenPixels {
  int width = 0;
  int height = 0;
};

class Hardware {
 public:
  virtual ~Hardware() = default;

  // nullopt when the query fails.
  virtual std::optional<MemoryStatus> Memory() const = 0;
  // The volume that holds `folder`: a share's or a mounted volume's own, even
  // when the folder does not exist yet. nullopt when it cannot be measured.
  virtual std::optional<VolumeSpace> Space(std::u16string_view folder) const = 0;
  virtual ScreenPixels PrimaryScreen() const = 0;
  // Bits per pixel of the desktop; 0 when unknown.
  virtual int ColourBits() const = 0;
  // The user's decimal separator.
  virtual std::u16string DecimalSeparator() const = 0;
};

}  // namespace kvo
