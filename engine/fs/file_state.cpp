/*
 * Adds byte counts as kilobytes in exact ten-thousandths: 100 bytes give 62500 / 64, 976 remainder
 * 36, rounded up to 977.
 */
#include "engine/fs/file_state.h"

namespace kvo {

void FixedPoint4::AddKilobytesOf(int64_t bytes) {
  // bytes / 1024 in ten-thousandths is bytes * 625 / 64.
  const int64_t scaled = bytes * 625;
  int64_t quotient = scaled / 64;
  const int64_t remainder = scaled % 64;
  if (remainder > 32 || (remainder == 32 && quotient % 2 != 0)) ++quotient;
  tenThousandths += quotient;
}

}  // namespace kvo
