// File associations turned into ordinary registry statements before the
// registry phase carries them out.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "definition/file_associations.h"
#include "system/registry_processing.h"

namespace kvo {

// Appends the CREATEKEY and SETKEYVALUE statements of every association the
// user kept, under HKEY_CLASSES_ROOT for an administrator, else under the
// user's own classes.
void AddAssociationStatements(const std::vector<FileAssociation>& associations, bool isAdmin,
                              RegistrySection& section, const std::function<void(std::u16string_view)>& writeStep);

}  // namespace kvo
