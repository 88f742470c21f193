// Resources of executables: the engine's own data resources and the version
// resource of any file.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kvo {

using Bytes = std::vector<uint8_t>;

class Resources {
 public:
  virtual ~Resources() = default;

  // Bytes of the running executable's RCDATA resource `id`; nullopt when it
  // has none.
  virtual std::optional<Bytes> OwnRcData(int id) const = 0;

  // The raw version resource (the VS_VERSIONINFO block) of the file at `path`;
  // nullopt when the file has none or cannot be read.
  virtual std::optional<Bytes> VersionBlock(std::u16string_view path) const = 0;
};

}  // namespace kvo
