// The product lines that share version 10.0, told apart by product type and
// build, with their release tables. Naming and OS codes use the same bounds.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "inspect/os_info.h"

namespace kvo {

struct Release {
  int32_t build;
  std::u16string_view label;
};

struct OsFamily {
  std::u16string_view name;  // "Windows 10"
  std::u16string_view code;  // the OS code prefix: "10"
  bool server;
  // Builds of version 10.0 that belong to the family; 6.4 builds belong to
  // the oldest family of each product type.
  int32_t lowestBuild;
  int32_t highestBuild;
  bool includesVersion64;
  std::span<const Release> releases;  // in build order; the first is the base

  int32_t BaseBuild() const { return releases.front().build; }
  int32_t LastBuild() const { return releases.back().build; }
};

std::span<const OsFamily> OsFamilies();

bool InFamily(const OsInfo& os, const OsFamily& family);
// The family of a 10.0 or 6.4 system; nullptr for any other version.
const OsFamily* FamilyOf(const OsInfo& os);

}  // namespace kvo
