#include "engine/fs/folder_trust.h"

#include <string>

#include "engine/fs/file_layer.h"
#include "engine/fs/file_queries.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kvo {

namespace {

// Adding files or folders, deleting what is inside, writing, changing the
// list or the owner; generic rights should arrive mapped, but a list written
// by hand may carry them.
constexpr uint32_t kWriteRights = 0x0002 | 0x0004 | 0x0040 | 0x00040000 | 0x00080000 | 0x40000000 | 0x10000000;

// The system, local and network service, the administrators, services
// (TrustedInstaller among them), and the domain's administrator account
// and administrator groups.
bool Privileged(std::u16string_view sid) {
  for (const std::u16string_view exact : {u"S-1-5-18", u"S-1-5-19", u"S-1-5-20", u"S-1-5-32-544"})
    if (EqualsNoCase(sid, exact)) return true;
  if (StartsWithNoCase(sid, u"S-1-5-80-")) return true;
  if (StartsWithNoCase(sid, u"S-1-5-21-"))
    for (const std::u16string_view rid : {u"-500", u"-512", u"-518", u"-519"})
      if (sid.ends_with(rid)) return true;
  return false;
}

std::u16string ParentFolder(std::u16string_view folder) {
  const size_t cut = folder.find_last_of(u'\\');
  return cut == std::u16string_view::npos ? std::u16string() : std::u16string(folder.substr(0, cut));
}

}  // namespace

bool OthersMayWrite(FileLayer& layer, std::u16string_view folder, std::u16string_view ownerSid) {
  std::u16string existing(WithoutTrailingBackslash(folder));
  while (!existing.empty() && !FolderExists(layer, existing)) existing = ParentFolder(existing);
  if (existing.empty()) return true;
  // A drive's root is read as "C:\", never as the current folder of drive C.
  if (existing.size() == 2 && existing[1] == u':') existing += u'\\';
  const auto entries = layer.files.AllowedAccessOf(existing);
  if (!entries) return true;
  for (const AllowedAccess& entry : *entries) {
    if (!(entry.mask & kWriteRights) || Privileged(entry.sid)) continue;
    if (!ownerSid.empty() && EqualsNoCase(entry.sid, ownerSid)) continue;
    return true;
  }
  return false;
}

}  // namespace kvo
