// The file-system layer's part of the run's state: the open file slots and
// the running total of copied kilobytes.
#pragma once

#include <array>
#include <cstdint>

#include "platform/files.h"

namespace kvo {

// One numbered slot of the file table.
struct FileSlot {
  FileHandle handle = 0;  // 0 while the slot is free
  int codePage = 0;
  int64_t size = -1;  // when opened for input or append; -1 when unknown
  bool writable = false;
};

// Slots are numbered from 1; the engine needs only a handful at once.
struct FileTable {
  static constexpr int kSlots = 32;
  std::array<FileSlot, kSlots> slots;
};

// A number with four decimals, kept exactly.
struct FixedPoint4 {
  int64_t tenThousandths = 0;

  // Adds bytes / 1024, rounded to four decimals (a half to the even neighbour).
  void AddKilobytesOf(int64_t bytes);
  double Value() const { return static_cast<double>(tenThousandths) / 10000.0; }
};

}  // namespace kvo
