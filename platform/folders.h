// Folders the system names for the engine. Paths never end in a backslash.
#pragma once

#include <string>

namespace kvo {

class KnownFolders {
 public:
  virtual ~KnownFolders() = default;

  // The temp folder of the process (TMP/TEMP as the system resolves them).
  virtual std::u16string Temp() const = 0;
  virtual std::u16string Windows() const = 0;
  virtual std::u16string System() const = 0;
};

}  // namespace kvo
