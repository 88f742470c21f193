// Security identifiers as text, shared by the accounts, the account rights
// and the access lists.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace kvo::win32 {

// "S-1-5-32-545"; empty when the identifier cannot be written out.
std::u16string SidText(PSID sid);

// The identifier of an account name, with or without its domain; empty when
// the system knows no such account.
std::u16string SidOfAccountName(std::u16string_view account);

}  // namespace kvo::win32
