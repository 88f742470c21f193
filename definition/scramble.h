// The scrambled form of a stored definition: a 12-character marker (UTF-16
// little-endian, no mark) followed by the plain bytes, each XORed with one
// mask byte. The packer writes what the engine reads, so both use these.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/resources.h"

namespace kvo {

inline constexpr std::u16string_view kScrambleMarker = u"KVO~SETUP~01";
inline constexpr uint8_t kScrambleMask = 0xA7;
inline constexpr size_t kScrambleMarkerBytes = 24;
static_assert(kScrambleMarker.size() * 2 == kScrambleMarkerBytes);

// Unscrambles `stored`. Without `noMarker`, a buffer that does not start with
// the marker (or holds no byte after it) is plain and comes back unchanged.
Bytes DecByteArrayBinary(const Bytes& stored, bool noMarker);

// The scrambled form of `plain`, marker included.
Bytes ScrambleDefinition(const Bytes& plain);

}  // namespace kvo
