// The numbered errors that the file layer raises and every Part reports.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kvo {

namespace error_number {
inline constexpr int32_t kFileNotFound = 53;
inline constexpr int32_t kDeviceIo = 57;
inline constexpr int32_t kFileExists = 58;
inline constexpr int32_t kPermissionDenied = 70;
inline constexpr int32_t kPathAccess = 75;
// The engine's own number, raised with a source and a description.
inline constexpr int32_t kEngine = -2147220991;
}  // namespace error_number

class NumberedError : public std::runtime_error {
 public:
  NumberedError(int32_t number, std::u16string source, std::u16string description)
      : std::runtime_error("numbered error"),
        number_(number),
        source_(std::move(source)),
        description_(std::move(description)) {}

  int32_t Number() const { return number_; }
  const std::u16string& Source() const { return source_; }
  const std::u16string& Description() const { return description_; }

 private:
  int32_t number_;
  std::u16string source_;
  std::u16string description_;
};

// The number to report for any failure: its own when it carries one.
int32_t ErrorNumberOf(const std::exception& e);

}  // namespace kvo
