// The tool's file of saved permissions: written by "-actn list -bckp FILE",
// put back by "-actn restore -bckp FILE".
//
// UTF-16 little-endian with its byte-order mark and CR LF line ends: Windows
// names are any sequence of 16-bit units, which this form keeps exactly (UTF-8
// cannot hold a lone surrogate), and the engine's own files use it too.
//
//   KVO-SetACL backup<TAB>1
//   object<TAB>TYPE<TAB>PARTS<TAB>PATH<TAB>SDDL      one line per object
//   end<TAB>COUNT<TAB>CRC
//
// The first line names the format and its version. TYPE is "file" or "reg";
// PARTS the parts saved, as letters of "d,s,o,g" in that order; PATH the
// object as "-on" names it, with "%" and characters below U+0020 written as
// "%" and two hex digits; SDDL those parts. COUNT is the number of object
// lines and CRC the CRC-32 (IEEE) of every byte before the end line, the
// mark included, as eight upper-case hex digits; nothing follows the end
// line. A file that breaks any of this, names an object that is no full path
// or holds other parts than it says (or lacks its DACL or owner) is damaged,
// and none of it is used.
#pragma once

#include <string>
#include <vector>

#include "setacl/object_name.h"
#include "setacl/strings.h"

namespace kvo::setacl {

struct SavedObject {
  ObjectName object;
  unsigned parts = 0;  // Part bits
  std::u16string sddl;
};

Bytes WriteBackup(const std::vector<SavedObject>& objects);

struct BackupContents {
  bool intact = false;
  std::u16string problem;  // when damaged: where and what
  std::vector<SavedObject> objects;
};

BackupContents ReadBackup(const Bytes& bytes);

// "d,s" for the DACL and SACL.
std::u16string PartLetters(unsigned parts);

}  // namespace kvo::setacl
