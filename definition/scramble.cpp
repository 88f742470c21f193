/*
 * Converts definition bytes to and from the scrambled form: a UTF-16 little-endian marker followed
 * by the payload, with every byte XORed with kScrambleMask. Because XOR with the same mask undoes
 * itself, ScrambleDefinition and DecByteArrayBinary are exact inverses.
 */
#include "definition/scramble.h"

namespace kvo {

namespace {

// The caller must ensure that bytes holds at least kScrambleMarkerBytes bytes; this loop indexes
// without any check.
bool StartsWithMarker(const Bytes& bytes) {
  for (size_t i = 0; i < kScrambleMarker.size(); ++i) {
    const char16_t unit = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (unit != kScrambleMarker[i]) return false;
  }
  return true;
}

}  // namespace

Bytes DecByteArrayBinary(const Bytes& stored, bool noMarker) {
  size_t payload = 0;
  if (!noMarker) {
    // A buffer of exactly 24 bytes that equals the marker still counts as plain, because nothing
    // follows the marker.
    if (stored.size() <= kScrambleMarkerBytes || !StartsWithMarker(stored)) return stored;
    payload = kScrambleMarkerBytes;
  }
  // With noMarker, payload stays 0 and the whole buffer is unmasked.
  Bytes plain(stored.begin() + static_cast<std::ptrdiff_t>(payload), stored.end());
  for (auto& b : plain) b ^= kScrambleMask;
  return plain;
}

Bytes ScrambleDefinition(const Bytes& plain) {
  Bytes out;
  out.reserve(kScrambleMarkerBytes + plain.size());
  for (const char16_t unit : kScrambleMarker) {
    out.push_back(static_cast<uint8_t>(unit & 0xFF));
    out.push_back(static_cast<uint8_t>(unit >> 8));
  }
  for (const uint8_t b : plain) out.push_back(b ^ kScrambleMask);
  return out;
}

}  // namespace kvo
