// The numbered errors that the file layer raises and every step reports.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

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

// The usual text of the file layer's numbers 53, 57, 58, 70 and 75.
std::u16string StandardDescription(int32_t number);

// Operations whose system errors map to numbers in the same way.
enum class ErrorFamily {
  Open,          // the opens, GetAttr, GetContents
  CreateFolder,
  RemoveFolder,
  RemoveFile,
  Move,          // NameU by the system move or by copy and delete
  ShellMove,     // NameU by the shell's move
};

// 53, 58 or 70 for the system errors of the family's groups; the engine's
// own number for any other.
int32_t NumberForSystemError(uint32_t code, ErrorFamily family);

// Raises the number for `code`: a mapped number with its usual text, or the
// engine's own number with `descriptionPrefix` followed by the code.
[[noreturn]] void RaiseSystemError(uint32_t code, ErrorFamily family, std::u16string_view source,
                                   std::u16string_view descriptionPrefix);

// Raises one of the file layer's own numbers with its usual text.
[[noreturn]] void RaiseNumber(int32_t number, std::u16string_view source);

}  // namespace kvo
