// Comparing version texts the way the engine decides whether one file or one
// installation is newer than another.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/version_resource.h"

namespace kvo {

enum class VersionOrder { Older = 0, Newer = 1, Same = -1 };

// Whether `first` is newer than, older than or the same as `second`. A text
// without a full stop gets ".0" appended in place ("5" becomes "5.0"). Unless
// `writeStep` is empty, the two numbers compared are logged.
VersionOrder CompareVersions(std::u16string& first, std::u16string& second,
                             const std::function<void(std::u16string_view)>& writeStep = nullptr);

// "6.1.7601.17514".
std::u16string VersionText(const FileVersionInfo& version);

}  // namespace kvo
