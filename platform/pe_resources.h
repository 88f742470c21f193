// Reading the resources of a Windows executable image from its bytes, for
// the places that have the file but no system loader (the fakes and the
// checks that hold our reading against the system's), and for a program's
// manifest, which the engine reads without loading the program.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/resources.h"

namespace kvo {

// The raw version resource (type 16, name 1) of a PE image, in the neutral
// language when it has one, else US English, else its first: the block that
// the system's version call hands out for the file on an English system. nullopt when the image is not a PE
// file, has no such resource, or is cut short.
std::optional<Bytes> VersionBlockOfImage(const Bytes& image);

// Resource `type` / `name` of a PE image in the same language order; the
// manifest of a program is type 24, name 1.
std::optional<Bytes> ResourceOfImage(const Bytes& image, uint32_t type, uint32_t name);

}  // namespace kvo
