/*
 * Turns system error codes into the layer's report numbers and throws them as NumberedError.
 * RaiseSystemError maps the code through NumberForSystemError and passes a mapped number to
 * RaiseNumber, which gives it its standard text.
 */
#include "engine/fs/numbered_error.h"

#include <algorithm>
#include <initializer_list>

#include "platform/text.h"

namespace kvo {

namespace {

bool In(uint32_t code, std::initializer_list<uint32_t> group) {
  return std::find(group.begin(), group.end(), code) != group.end();
}

}  // namespace

int32_t ErrorNumberOf(const std::exception& e) {
  // Any exception other than NumberedError reports the engine's own number.
  if (const auto* numbered = dynamic_cast<const NumberedError*>(&e)) return numbered->Number();
  return error_number::kEngine;
}

std::u16string StandardDescription(int32_t number) {
  switch (number) {
    case error_number::kFileNotFound: return u"File not found";
    case error_number::kDeviceIo: return u"Device I/O error";
    case error_number::kFileExists: return u"File already exists";
    case error_number::kPermissionDenied: return u"Permission denied";
    case error_number::kPathAccess: return u"Path/File access error";
    // A number without a standard text reads "Error " followed by the number in decimal.
    default: return u"Error " + Decimal(number);
  }
}

int32_t NumberForSystemError(uint32_t code, ErrorFamily family) {
  const bool folder = family == ErrorFamily::CreateFolder || family == ErrorFamily::RemoveFolder;
  // These codes map to 53 for every family; code 267 does so only for the two folder families.
  if (In(code, {2, 3, 20, 53, 110, 123}) || (folder && code == 267)) return error_number::kFileNotFound;
  if (In(code, {5, 12, 19, 29, 65})) return error_number::kPermissionDenied;
  const bool move = family == ErrorFamily::Move || family == ErrorFamily::ShellMove;
  // Moves add codes 32 and 74 to the denied group, and the shell's move adds 116 and 120 as well.
  if (move && In(code, {32, 74})) return error_number::kPermissionDenied;
  if (family == ErrorFamily::ShellMove && In(code, {116, 120})) return error_number::kPermissionDenied;
  const bool mayExist = family == ErrorFamily::Open || family == ErrorFamily::CreateFolder || move;
  // Code 183 maps to 58 only for opens, folder creation and moves; for RemoveFolder and RemoveFile
  // it falls through to the engine's number.
  if (mayExist && code == 183) return error_number::kFileExists;
  return error_number::kEngine;
}

void RaiseSystemError(uint32_t code, ErrorFamily family, std::u16string_view source,
                      std::u16string_view descriptionPrefix) {
  const int32_t number = NumberForSystemError(code, family);
  // A mapped number leaves through RaiseNumber, so the throw below runs only for the engine's
  // number: prefix "Code " with code 1392 gives the description "Code 1392".
  if (number != error_number::kEngine) RaiseNumber(number, source);
  throw NumberedError(number, std::u16string(source), std::u16string(descriptionPrefix) + Decimal(code));
}

void RaiseNumber(int32_t number, std::u16string_view source) {
  throw NumberedError(number, std::u16string(source), StandardDescription(number));
}

}  // namespace kvo
