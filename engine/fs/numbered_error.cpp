#include "engine/fs/numbered_error.h"

namespace kvo {

int32_t ErrorNumberOf(const std::exception& e) {
  if (const auto* numbered = dynamic_cast<const NumberedError*>(&e)) return numbered->Number();
  return error_number::kEngine;
}

}  // namespace kvo
