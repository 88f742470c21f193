// The permission tool "KVO-SetACL.exe": adds an entry to the DACL of a file,
// folder or registry key, lists and saves descriptors as SDDL, and puts saved
// ones back (command.h has its command line, backup_file.h its file).
//
// Every object is tried; the exit code is that of the first object that
// failed, else 12 or 13 when a privilege let the tool down (the rest was
// done), else 0. The report ("-log") tells each object's outcome; failing to
// write it changes no exit code, since the objects' outcome is what the code
// reports.
#pragma once

#include <string>
#include <vector>

#include "setacl/security_access.h"

namespace kvo::setacl {

int RunSetAcl(const std::vector<std::u16string>& arguments, SecurityAccess& security, FileStore& files);

std::u16string_view to_string(Privilege privilege);

}  // namespace kvo::setacl
