// What an install's shortcuts hold, read back through the shell's own link
// object, and whether they are gone once the installed program's uninstall
// command has run; the harness compares the lines with what it expects.
//
//   linkcheck.exe show PLACE...
//   linkcheck.exe uninstall ENTRY PLACE...
//
// A PLACE is "CSIDL:relative path" below a shell folder. "show" writes one line
// per link with its fields; "uninstall" runs the UninstallString of the
// entry ENTRY (HKLM, 32-bit view) with "/NS", waits for it and writes, for
// each PLACE, whether the link and its folder are still there. The lines go to
// linkcheck-results.txt beside the program, in UTF-8.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                       nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring PathOf(const std::wstring& place) {
  const size_t colon = place.find(L':');
  wchar_t folder[MAX_PATH] = L"";
  if (colon == std::wstring::npos ||
      FAILED(SHGetFolderPathW(nullptr, _wtoi(place.substr(0, colon).c_str()), nullptr, SHGFP_TYPE_CURRENT, folder)))
    return place;
  std::wstring path = folder;
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path + place.substr(colon + 1);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring ParentOf(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

// The show command as the file holds it: the header's field at 0x3C.
int FileShowCommand(const std::wstring& path) {
  int value = -1;
  if (FILE* file = _wfopen(path.c_str(), L"rb")) {
    if (fseek(file, 0x3C, SEEK_SET) != 0 || fread(&value, sizeof(value), 1, file) != 1) value = -1;
    fclose(file);
  }
  return value;
}

std::string ShowShellLink(const std::wstring& path) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return "no shell link object";
  std::string out;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
    wchar_t text[4096];
    int index = 0;
    const auto field = [&](const char* name, HRESULT result) {
      out += std::string("\t") + name + "=" + (SUCCEEDED(result) ? Utf8(text) : "?");
    };
    field("target", link->GetPath(text, 4096, nullptr, SLGP_RAWPATH));
    field("args", link->GetArguments(text, 4096));
    field("icon", link->GetIconLocation(text, 4096, &index));
    out += "\tindex=" + std::to_string(index);
    field("workdir", link->GetWorkingDirectory(text, 4096));
    // Wine's link object answers 1 whatever the file holds: the file's own
    // field is the one that tells.
    out += "\tshow=" + std::to_string(FileShowCommand(path));
    field("description", link->GetDescription(text, 4096));
  } else {
    out = "\tunreadable";
  }
  if (file) file->Release();
  link->Release();
  return out;
}

std::string ShowInternetShortcut(const std::wstring& path) {
  std::string out;
  for (const wchar_t* key : {L"URL", L"IconFile", L"IconIndex"}) {
    wchar_t text[4096] = L"";
    GetPrivateProfileStringW(L"InternetShortcut", key, L"(none)", text, 4096, path.c_str());
    out += "\t" + Utf8(key) + "=" + Utf8(text);
  }
  return out;
}

int RunUninstall(const std::wstring& entry) {
  const std::wstring key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + entry;
  wchar_t command[4096] = L"";
  DWORD size = sizeof(command);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"UninstallString", RRF_RT_REG_SZ, nullptr,
                   command, &size) != ERROR_SUCCESS)
    return -1;
  std::wstring line = std::wstring(command) + L" /NS";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return -2;
  DWORD code = STILL_ACTIVE;
  if (WaitForSingleObject(process.hProcess, 120'000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args || count < 2) return 2;
  const std::wstring mode = args[1];
  const bool uninstall = mode == L"uninstall";
  const int first = uninstall ? 3 : 2;
  if (uninstall && count < 3) return 2;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  std::string results;
  if (uninstall) results += "uninstall exit=" + std::to_string(RunUninstall(args[2])) + "\n";
  for (int i = first; i < count; ++i) {
    const std::wstring path = PathOf(args[i]);
    results += Utf8(args[i]);
    if (uninstall) {
      results += std::string("\tlink=") + (Exists(path) ? "present" : "gone") +
                 "\tfolder=" + (Exists(ParentOf(path)) ? "present" : "gone");
    } else if (!Exists(path)) {
      results += "\tmissing";
    } else {
      const bool url = path.size() > 4 && _wcsicmp(path.c_str() + path.size() - 4, L".url") == 0;
      results += url ? ShowInternetShortcut(path) : ShowShellLink(path);
    }
    results += "\n";
  }
  CoUninitialize();

  wchar_t own[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, own, MAX_PATH);
  const std::wstring out = ParentOf(own) + L"\\linkcheck-results.txt";
  if (FILE* file = _wfopen(out.c_str(), L"ab")) {
    fwrite(results.data(), 1, results.size(), file);
    fclose(file);
  }
  return 0;
}
