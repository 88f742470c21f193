// Registry values of every type an install may meet, as a read gives them:
// type and stored bytes.
#pragma once

#include <string>
#include <vector>

#include "platform/registry.h"

namespace kvo::test {

// Builds a value the way a registry read hands it back, from its type and raw stored bytes.
inline Registry::Value Stored(uint32_t type, std::vector<uint8_t> bytes) {
  return Registry::FromStoredBytes(type, std::move(bytes));
}

// Gets the stored form of a string from Registry::StoredBytes itself, so expected bytes share the
// registry code's layout.
inline std::vector<uint8_t> Utf16z(std::u16string_view text) {
  return Registry::StoredBytes({Registry::kString, std::u16string(text), 0, {}});
}

struct NamedOriginal {
  std::u16string_view name;
  Registry::Value value;
};

// Eleven values: plain and percent text, expand strings with and without a variable, DWORD, QWORD,
// binary, empty binary, multi-string, type 0 and the unnamed default.
inline std::vector<NamedOriginal> TypedOriginals() {
  std::vector<uint8_t> multi = Utf16z(u"first");
  for (const uint8_t b : Utf16z(u"second")) multi.push_back(b);
  // The two stored strings back to back, then one more two-byte zero closing the list.
  multi.insert(multi.end(), {0, 0});
  return {
      {u"Text", Stored(Registry::kString, Utf16z(u"C:\\Program Files\\Ed"))},
      {u"Percent", Stored(Registry::kString, Utf16z(u"50% of 100%"))},
      {u"Expand", Stored(Registry::kExpandString, Utf16z(u"C:\\NoPercentHere"))},
      {u"ExpandVar", Stored(Registry::kExpandString, Utf16z(u"%SystemRoot%\\ed"))},
      {u"Count", Stored(Registry::kDword, {0x0A, 0, 0, 0})},
      {u"Big", Stored(Registry::kQword, {8, 7, 6, 5, 4, 3, 2, 0xF1})},
      {u"Blob", Stored(Registry::kBinary, {0x00, 0xFF, 0x10, 0x3C})},
      {u"Empty", Stored(Registry::kBinary, {})},
      {u"List", Stored(Registry::kMultiString, multi)},
      {u"None", Stored(0, {1, 2})},
      {u"", Stored(Registry::kString, Utf16z(u"default"))},
  };
}

}  // namespace kvo::test
