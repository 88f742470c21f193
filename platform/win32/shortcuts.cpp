#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include "platform/win32/handles.h"
#include "platform/win32/win32_platform.h"

namespace kvo::win32 {

namespace {

// The three identifiers, here rather than from the uuid library, whose one
// object file would bring every identifier Windows defines into the program.
constexpr GUID kShellLinkClass = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID kShellLinkInterface = {0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID kPersistFileInterface = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

}  // namespace

bool Win32Shortcuts::WriteShellLink(const ShellLinkFile& link) {
  const ComScope com;
  ComPtr<IShellLinkW> shellLink;
  if (FAILED(CoCreateInstance(kShellLinkClass, nullptr, CLSCTX_INPROC_SERVER, kShellLinkInterface,
                              reinterpret_cast<void**>(shellLink.put()))))
    return false;
  const auto ok = [](HRESULT result) { return SUCCEEDED(result); };
  if (!ok(shellLink->SetPath(Wide(link.target).c_str()))) return false;
  if (!link.workingFolder.empty() && !ok(shellLink->SetWorkingDirectory(Wide(link.workingFolder).c_str()))) return false;
  if (!link.arguments.empty() && !ok(shellLink->SetArguments(Wide(link.arguments).c_str()))) return false;
  if (!link.iconFile.empty() && !ok(shellLink->SetIconLocation(Wide(link.iconFile).c_str(), link.iconIndex)))
    return false;
  if (!ok(shellLink->SetDescription(Wide(link.description).c_str()))) return false;
  if (!ok(shellLink->SetShowCmd(link.showCommand))) return false;
  // An unattended install must never wait for the shell's search dialog.
  if (!ok(shellLink->Resolve(nullptr, SLR_NO_UI | SLR_UPDATE))) return false;
  ComPtr<IPersistFile> file;
  if (FAILED(shellLink->QueryInterface(kPersistFileInterface, reinterpret_cast<void**>(file.put())))) return false;
  return ok(file->Save(Wide(link.path).c_str(), FALSE));
}

}  // namespace kvo::win32
