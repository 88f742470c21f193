// OS lists: comma-separated OS codes ("XP", "7SP1", "2008R2", "10SP19045",
// "ALL64BIT", ...) as NOINSTALLOS, IFCONDITION blocks and custom
// prerequisites name systems. Case and the blanks around each code do not
// matter; empty entries and unknown codes match nothing.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "inspect/os_info.h"

namespace kvo {

// The running system is named by a code of `list` or by "ALL32BIT" or
// "ALL64BIT". An empty list never matches, nor does any list on a system
// whose version is unknown (major version 0).
bool OsListMatches(const OsInfo& os, std::u16string_view list);

// A service-pack code of an exclusion list also names the later service
// packs of that release ("7SP1" adds "7SP2,7SP3").
std::u16string ExpandServicePackCodes(std::u16string_view list);

// Appends to `list` each code of the prerequisites' own lists that it does
// not hold yet, upper-cased and trimmed.
void MergePrerequisiteOsLists(std::u16string& list, std::span<const std::u16string> prerequisiteLists);

}  // namespace kvo
