// The permission tool on the real system. The uninstaller beside this program
// (kvouninst.exe) writes it out with "/GETSETACL" into a temp folder of its
// own; that copy then adds an entry for Users to a file and to a registry
// key, lists them, saves and puts back their permissions, and refuses a
// malformed line, an unknown trustee and a damaged backup. Writes one line
// per check to aclcheck-results.txt and exits with 0 when all passed.
//
// Wine 8 keeps no file ACL: SetNamedSecurityInfoW succeeds and the file then
// reads back with its default DACL. So for the file the tool's listing is
// compared with what the system answers, and the entry itself is reported as
// skipped when the system has not kept it. Registry keys keep their ACLs
// while the prefix's wine server runs: there the entry, the listing and the
// restore are checked in full.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "tests/e2e/check_support.h"

namespace kvo {
namespace {

using e2e::Results;

// The same key in three spellings: the path under HKEY_LOCAL_MACHINE for the registry API, the
// HKLM form given to the tool, and the MACHINE form that GetNamedSecurityInfoW takes for
// SE_REGISTRY_KEY.
constexpr wchar_t kKey[] = L"SOFTWARE\\KVO Test\\SetACL";
constexpr wchar_t kKeyName[] = L"HKLM\\SOFTWARE\\KVO Test\\SetACL";
constexpr wchar_t kKeySystemName[] = L"MACHINE\\SOFTWARE\\KVO Test\\SetACL";
// The entry the tool is asked to set: read permission granted to the well-known SID S-1-5-32-545,
// the built-in Users group.
constexpr wchar_t kUsersRead[] = L"n:S-1-5-32-545;p:read;m:grant;s:y;w:dacl";
// Run waits at most this long for a program; a program still running after that counts as not
// started.
constexpr DWORD kToolTimeout = 60000;
// The uninstaller waits 30 s for another's mutex; "/GETSETACL" must not.
constexpr DWORD kNoWait = 15000;

std::string U8(const std::wstring& text) { return ToUtf8(win32::FromWide(text)); }

std::wstring Folder() { return win32::Wide(e2e::CurrentFolder()); }

// The environment of this process with TEMP and TMP set to `temp`.
std::wstring EnvironmentWithTemp(const std::wstring& temp) {
  // An environment block is a run of NUL-terminated NAME=value strings ended by one more NUL.
  // Existing TEMP and TMP entries are dropped, compared without regard to case, so the appended
  // ones are the only ones the child sees.
  std::wstring block;
  wchar_t* own = GetEnvironmentStringsW();
  for (const wchar_t* entry = own; *entry; entry += wcslen(entry) + 1) {
    if (_wcsnicmp(entry, L"TEMP=", 5) != 0 && _wcsnicmp(entry, L"TMP=", 4) != 0) block.append(entry).push_back(L'\0');
  }
  // The block returned by GetEnvironmentStringsW must be released with FreeEnvironmentStringsW,
  // after its entries have been copied.
  FreeEnvironmentStringsW(own);
  block.append(L"TEMP=" + temp).push_back(L'\0');
  block.append(L"TMP=" + temp).push_back(L'\0');
  // This extra NUL ends the block; CREATE_UNICODE_ENVIRONMENT tells CreateProcessW to read it as
  // UTF-16.
  block.push_back(L'\0');
  return block;
}

// started is false both when creation failed and when the wait timed out. milliseconds runs from
// just before creation to the end of the wait.
struct Ran {
  bool started = false;
  DWORD exitCode = 0;
  DWORD milliseconds = 0;
};

Ran Run(const std::wstring& program, const std::wstring& arguments, const std::wstring* temp = nullptr) {
  // The program path is quoted as the first token so a folder with spaces stays one argument. The
  // line is held in a writable string because CreateProcessW may modify the buffer it is given.
  std::wstring commandLine = L"\"" + program + L"\" " + arguments;
  std::wstring environment = temp ? EnvironmentWithTemp(*temp) : std::wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  Ran ran;
  const DWORD began = GetTickCount();
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      temp ? environment.data() : nullptr, nullptr, &startup, &process))
    return ran;
  // Only a process that ended within kToolTimeout counts as started; one that is still running is
  // not waited for further, and its handles are closed.
  ran.started = WaitForSingleObject(process.hProcess, kToolTimeout) == WAIT_OBJECT_0;
  GetExitCodeProcess(process.hProcess, &ran.exitCode);
  // Unsigned subtraction still gives the elapsed time if the tick count wraps once in between.
  ran.milliseconds = GetTickCount() - began;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return ran;
}

// Returns an empty vector when the file cannot be opened or read, and otherwise only the bytes
// actually read.
Bytes ReadAll(const std::wstring& path) {
  Bytes bytes;
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  bytes.resize(GetFileSize(file, nullptr));
  DWORD done = 0;
  if (!bytes.empty() && !ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr)) done = 0;
  bytes.resize(done);
  CloseHandle(file);
  return bytes;
}

// The lines of a file the tool wrote, UTF-16 with its mark and CR LF.
std::vector<std::wstring> Lines(const std::wstring& path) {
  const Bytes bytes = ReadAll(path);
  std::wstring text;
  // Starts at byte 2 to skip the byte-order mark and joins each little-endian pair into one
  // character; an odd trailing byte is dropped.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) text += static_cast<wchar_t>(bytes[i] | bytes[i + 1] << 8);
  std::vector<std::wstring> lines;
  // Only lines ended by CR LF are kept, so a last line without one is left out.
  for (size_t start = 0, end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

bool Has(const std::vector<std::wstring>& lines, const std::wstring& line) {
  for (const auto& candidate : lines)
    if (candidate == line) return true;
  return false;
}

// Joins the lines with " | " so a whole log fits on one FAIL line.
std::string Shown(const std::vector<std::wstring>& lines) {
  std::string text;
  for (const auto& line : lines) text += U8(line) + " | ";
  return text;
}

// Reads only the DACL and renders it as SDDL; the two parenthesised texts tell which of the two
// steps failed.
std::wstring SystemSddl(const std::wstring& name, SE_OBJECT_TYPE type) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(name.c_str(), type, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                            &descriptor) != ERROR_SUCCESS)
    return L"(unreadable)";
  wchar_t* text = nullptr;
  std::wstring sddl = L"(unconvertible)";
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                           &text, nullptr))
    sddl = text;
  // LocalFree accepts null, so both buffers are released whether or not the conversion succeeded.
  LocalFree(text);
  LocalFree(descriptor);
  return sddl;
}

bool WriteFileBytes(const std::wstring& path, const Bytes& bytes) { return e2e::WriteBytes(win32::FromWide(path), bytes); }

// Reads the PE header's offset from 0x3C in the DOS header, then the Subsystem field. That field
// lies past the 4-byte signature and the 20-byte file header, 68 bytes into the optional header.
// Returns 0 when the image is too short for either read.
uint16_t Subsystem(const Bytes& image) {
  if (image.size() < 0x40) return 0;
  const uint32_t header = image[0x3C] | image[0x3D] << 8 | image[0x3E] << 16 | static_cast<uint32_t>(image[0x3F]) << 24;
  const size_t at = header + 4 + 20 + 68;  // signature, file header, then the optional header's field
  return at + 2 <= image.size() ? static_cast<uint16_t>(image[at] | image[at + 1] << 8) : 0;
}

// Runs the permission tool on a file and a registry key. temp_ is the temp folder given to the
// uninstaller, which writes the tool into it as tool_. work_ holds the test file, the logs and the
// backups.
class Check {
 public:
  // temp_ and tool_ are built from members initialised before them, which relies on the
  // declaration order of the four path fields below.
  Check() : folder_(Folder()), temp_(folder_ + L"\\acltemp"), work_(folder_ + L"\\acl"), tool_(temp_ + L"\\KVO-SetACL.exe") {}

  // Extraction comes first because every later step runs the tool it writes; if extraction fails,
  // only its own results are saved. The test key tree is removed afterwards, and the exit code is
  // 0 only when no line is a FAIL.
  int Run() {
    CreateDirectoryW(temp_.c_str(), nullptr);
    CreateDirectoryW(work_.c_str(), nullptr);
    if (!Extract()) return results_.Save(L"aclcheck-results.txt");
    OnAFile();
    OnAKey();
    Refusals();
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KVO Test");
    return results_.Save(L"aclcheck-results.txt");
  }

 private:
  // The tool with `arguments` and its log; the log's lines.
  Ran Tool(const std::wstring& arguments, std::vector<std::wstring>& log) {
    // The log is deleted first so that a run writing no log yields no lines instead of the
    // previous run's.
    const std::wstring logPath = work_ + L"\\log.txt";
    DeleteFileW(logPath.c_str());
    const Ran ran = kvo::Run(tool_, arguments + L" -log \"" + logPath + L"\"");
    log = Lines(logPath);
    return ran;
  }

  // Passes only when the tool ended within the timeout with exit code `code`; the detail shows the
  // code and the log.
  void CheckRun(const std::string& name, const Ran& ran, DWORD code, const std::vector<std::wstring>& log) {
    results_.Check(name, ran.started && ran.exitCode == code,
                   "exit " + std::to_string(ran.exitCode) + ", log: " + Shown(log));
  }

  bool Extract() {
    const Bytes built = ReadAll(folder_ + L"\\setacl-built.exe");
    results_.Check("the build's tool is a windowed program", Subsystem(built) == IMAGE_SUBSYSTEM_WINDOWS_GUI,
                   "subsystem " + std::to_string(Subsystem(built)));
    // A stale file is placed at the tool's path first, so the byte comparison below passes only if
    // /GETSETACL overwrote it.
    WriteFileBytes(tool_, {'s', 't', 'a', 'l', 'e'});
    // Held as a running uninstaller holds it.
    const HANDLE mutex = CreateMutexW(nullptr, TRUE, L"KVOUNINSTALL");
    // The uninstaller gets TEMP and TMP set to temp_, which is where the tool is expected to
    // appear.
    const Ran ran = kvo::Run(folder_ + L"\\kvouninst.exe", L"/GETSETACL", &temp_);
    if (mutex) CloseHandle(mutex);
    // kNoWait is half the uninstaller's 30 s wait for the mutex, so a run that waited for it fails
    // here.
    results_.Check("/GETSETACL ends with 0 at once, beside a running uninstaller",
                   ran.started && ran.exitCode == 0 && ran.milliseconds < kNoWait,
                   "exit " + std::to_string(ran.exitCode) + " after " + std::to_string(ran.milliseconds) + " ms");
    // An empty build counts as a failure, because ReadAll returns empty for a missing file and two
    // empty results would compare equal.
    const bool same = !built.empty() && ReadAll(tool_) == built;
    results_.Check("/GETSETACL leaves the build's tool in its temp folder", same);
    return same;
  }

  void OnAFile() {
    const std::wstring file = work_ + L"\\data.txt";
    WriteFileBytes(file, {'d', 'a', 't', 'a'});
    const std::wstring on = L"-on \"" + file + L"\" -ot file";
    const std::wstring backup = work_ + L"\\file-backup.dat";
    std::vector<std::wstring> log;

    // The file's DACL is saved before the entry is added, so the restore at the end puts back the
    // state from before the change.
    Ran ran = Tool(on + L" -actn list -lst \"f:sddl;w:d\" -bckp \"" + backup + L"\"", log);
    CheckRun("file: saved", ran, 0, log);

    ran = Tool(on + L" -actn ace -ace \"" + kUsersRead + L"\"", log);
    CheckRun("file: entry for Users added", ran, 0, log);
    results_.Check("file: the log tells the entry", Has(log, L"ACE set on " + file + L": grant read for S-1-5-32-545"),
                   Shown(log));

    ran = Tool(on + L" -actn list -lst \"f:sddl;w:d\"", log);
    // The system's SDDL is read right after the tool's listing, so both describe the same DACL.
    const std::wstring sddl = SystemSddl(file, SE_FILE_OBJECT);
    CheckRun("file: listed", ran, 0, log);
    results_.Check("file: the listing is the system's DACL", Has(log, L"SDDL of " + file + L": " + sddl),
                   "system: " + U8(sddl) + ", log: " + Shown(log));
    // In SDDL, (A;;FR;;;BU) is an allow entry of file read for built-in Users; its absence is
    // reported as SKIP, not as FAIL.
    if (sddl.find(L"(A;;FR;;;BU)") != std::wstring::npos)
      results_.Check("file: the entry is in the DACL", true);
    else
      results_.Skip("file: the entry is in the DACL", "the system kept no file ACL (Wine): " + U8(sddl));

    // The object given with -on is a placeholder; the check expects the log to name the file
    // recorded in the backup.
    ran = Tool(L"-on \"dummy entry\" -ot file -actn restore -bckp \"" + backup + L"\"", log);
    CheckRun("file: put back", ran, 0, log);
    results_.Check("file: the log tells the restore", Has(log, L"Restored " + file + L": d"), Shown(log));
  }

  void OnAKey() {
    // The tree is removed first so the key and its subkey are new and the backup holds exactly the
    // two objects checked below.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KVO Test");
    HKEY key = nullptr;
    // Creating the Sub key also creates the SetACL key above it.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kKey) + L"\\Sub").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
      results_.Check("key: made", false);
      return;
    }
    RegCloseKey(key);
    const std::wstring on = L"-on \"" + std::wstring(kKeyName) + L"\" -ot reg";
    const std::wstring backup = work_ + L"\\key-backup.dat";
    const std::wstring before = SystemSddl(kKeySystemName, SE_REGISTRY_KEY);
    std::vector<std::wstring> log;

    // Listing with recursion covers the key and its Sub subkey, hence "2 objects" in the backup
    // line.
    Ran ran = Tool(on + L" -actn list -lst \"f:sddl;w:d,o\" -rec cont -bckp \"" + backup + L"\"", log);
    CheckRun("key: saved with its subkey", ran, 0, log);
    results_.Check("key: the log tells the backup", Has(log, L"Backup written to " + backup + L": 2 objects"),
                   Shown(log));

    ran = Tool(on + L" -actn ace -ace \"" + kUsersRead + L"\"", log);
    CheckRun("key: entry for Users added", ran, 0, log);
    const std::wstring changed = SystemSddl(kKeySystemName, SE_REGISTRY_KEY);
    // (A;CI;KR;;;BU) is an allow entry of key read for Users that subkeys inherit (CI).
    results_.Check("key: the entry is in the DACL", changed.find(L"(A;CI;KR;;;BU)") != std::wstring::npos,
                   U8(changed));

    ran = Tool(on + L" -actn list -lst \"f:sddl;w:d\" -rec cont", log);
    CheckRun("key: listed with its subkey", ran, 0, log);
    results_.Check("key: the listing holds the entry", Has(log, L"SDDL of " + std::wstring(kKeyName) + L": " + changed),
                   Shown(log));
    // The subkey's listing is expected as the third log line, beginning with its name and a DACL
    // ("D:").
    results_.Check("key: the subkey is listed", log.size() >= 3 && log[2].rfind(L"SDDL of " + std::wstring(kKeyName) +
                                                                                 L"\\Sub: D:", 0) == 0,
                   Shown(log));

    // A damaged backup puts back nothing.
    Bytes damaged = ReadAll(backup);
    Bytes saved = damaged;
    // One bit is flipped 40 bytes before the end. A backup of 40 bytes or less is written back
    // unchanged, and the refusal check then fails.
    if (damaged.size() > 40) damaged[damaged.size() - 40] ^= 1;
    WriteFileBytes(backup, damaged);
    ran = Tool(L"-on \"dummy entry\" -ot file -actn restore -bckp \"" + backup + L"\"", log);
    // The damaged backup must end with exit code 2, and the DACL must still be the one holding the
    // added entry.
    CheckRun("key: a damaged backup is refused", ran, 2, log);
    results_.Check("key: nothing was put back from it", SystemSddl(kKeySystemName, SE_REGISTRY_KEY) == changed);

    // The intact copy is written back before the real restore.
    WriteFileBytes(backup, saved);
    ran = Tool(L"-on \"dummy entry\" -ot file -actn restore -bckp \"" + backup + L"\"", log);
    CheckRun("key: put back", ran, 0, log);
    const std::wstring after = SystemSddl(kKeySystemName, SE_REGISTRY_KEY);
    // The whole DACL text is compared with the one read before the backup, so the added Users
    // entry must be gone.
    results_.Check("key: the DACL is as before", after == before, "before " + U8(before) + ", after " + U8(after));
  }

  // Each malformed request must end with its own exit code.
  void Refusals() {
    std::vector<std::wstring> log;
    Ran ran = Tool(L"-on data.txt -ot file -actn ace -ace \"" + std::wstring(kUsersRead) + L"\"", log);
    CheckRun("a relative path exits 3", ran, 3, log);
    results_.Check("the log tells why", Has(log, L"ERROR: Not a full path of a file, folder or registry key: data.txt"),
                   Shown(log));
    ran = Tool(L"-on \"" + work_ + L"\" -ot file -actn ace -ace \"" + kUsersRead + L"\" -rec deep", log);
    CheckRun("an unknown recursion exits 3", ran, 3, log);
    // A trustee name that resolves to no account.
    ran = Tool(L"-on \"" + work_ + L"\" -ot file -actn ace -ace \"n:KVO No Such Account;p:read;m:grant\"", log);
    CheckRun("an unknown trustee exits 6", ran, 6, log);
    // The Missing key is never created, and the test tree is only removed after this step.
    ran = Tool(L"-on \"HKLM\\SOFTWARE\\KVO Test\\Missing\" -ot reg -actn ace -ace \"" + std::wstring(kUsersRead) + L"\"",
               log);
    CheckRun("a missing key exits 22", ran, 22, log);
  }

  const std::wstring folder_;
  const std::wstring temp_;
  const std::wstring work_;
  const std::wstring tool_;
  Results results_;
};

}  // namespace
}  // namespace kvo

// The exit code is 0 only when no check failed; SKIP lines do not count as failures.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return kvo::Check().Run(); }
