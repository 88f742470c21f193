/*
 * Converts between the engine's UTF-16 strings and Windows wide strings. It builds Win32Platform
 * by gathering its member services and the given wizard, patch and missing-requirement windows
 * into platform_.
 */
#include "platform/win32/win32_platform.h"

namespace kvo::win32 {

// wchar_t is 16 bits on Windows, so each UTF-16 unit carries over unchanged.
std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

std::u16string FromWide(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }

Win32Platform::Win32Platform() : Win32Platform(noWizard_, noPatch_, noMissingRequirement_) {}

Win32Platform::Win32Platform(WizardWindow& wizard, PatchWindow& patch,
                             MissingRequirementWindow& missingRequirement)
    : platform_{process_, folders_,  resources_, registry_,  dialogs_,  files_,  codePages_, language_, system_,
                waits_,   clock_,    launcher_,  accounts_,  shortcuts_, hardware_, audio_, wizard, patch,
                missingRequirement, processControl_, accountRights_, taskScheduler_} {}

}  // namespace kvo::win32
