// Whether a folder is the administrators' alone: a place whose contents may
// be trusted because no standard user can put anything there.
#pragma once

#include <string_view>

namespace kvo {

struct FileLayer;

// Anyone but the system, its services, the administrators and `ownerSid`
// (empty: nobody else) may add files or folders to `folder`, write it, or
// change its access list or owner. A folder not made yet is judged by the
// nearest existing one above it, whose list it will inherit. A list that
// cannot be read counts as open.
bool OthersMayWrite(FileLayer& layer, std::u16string_view folder, std::u16string_view ownerSid);

}  // namespace kvo
