// The certificate table of a PE image (its Authenticode signature): where it
// lies, and taking it away. Writing a resource into a signed image would
// leave a signature that no longer matches, so the packer looks first.
#pragma once

#include <cstdint>

#include "platform/resources.h"

namespace kvo::pe {

struct CertificateTable {
  uint32_t offset = 0;  // a file offset, not an RVA
  uint32_t size = 0;    // 0: not signed
  size_t directoryEntry = 0;  // where the table's entry lies in the file; 0 when none
};

inline uint32_t ReadU32(const Bytes& b, size_t at) {
  return at + 4 > b.size() ? 0
                           : static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                                   static_cast<uint32_t>(b[at + 3]) << 24);
}

// The table named by the image's security directory; size 0 when the bytes
// are no PE image or carry no signature.
inline CertificateTable FindCertificateTable(const Bytes& image) {
  if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') return {};
  const uint32_t header = ReadU32(image, 0x3C);
  if (header > image.size() || ReadU32(image, header) != 0x00004550) return {};
  const size_t optional = header + 24;
  if (optional + 2 > image.size()) return {};
  const unsigned magic = image[optional] | image[optional + 1] << 8;
  // The security directory is the fifth, after 96 (PE32) or 112 (PE32+) bytes.
  const size_t directories = optional + (magic == 0x20B ? 112 : magic == 0x10B ? 96 : 0);
  if (directories == optional) return {};
  const size_t entry = directories + 4 * 8;
  if (entry + 8 > image.size()) return {};
  CertificateTable table{ReadU32(image, entry), ReadU32(image, entry + 4), entry};
  if (table.size != 0 && (table.offset > image.size() || table.size > image.size() - table.offset))
    table.size = 0;
  return table;
}

// Takes the signature away: the directory entry is cleared and the table,
// which signers append at the end, cut off. False when it is not at the end.
inline bool StripCertificateTable(Bytes& image) {
  const CertificateTable table = FindCertificateTable(image);
  if (table.size == 0) return true;
  // Signers pad the table to eight bytes; nothing else may follow it.
  if (image.size() - (table.offset + table.size) >= 8) return false;
  image.resize(table.offset);
  for (size_t k = 0; k < 8; ++k) image[table.directoryEntry + k] = 0;
  return true;
}

}  // namespace kvo::pe
