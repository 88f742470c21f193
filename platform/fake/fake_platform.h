// In-memory twins of the platform for unit tests. They keep Windows'
// semantics where the engine relies on them: case-insensitive paths and
// registry keys, separate registry views, folders that must exist.
#pragma once

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/fake/fake_system_info.h"
#include "platform/platform.h"

namespace kvo::fake {

class FakeProcess : public Process {
 public:
  std::u16string commandLine;
  std::u16string modulePath;
  std::u16string currentDirectory = u"C:\\";
  std::set<std::u16string> refusedDirectories;  // upper-cased
  std::vector<std::pair<std::u16string, std::u16string>> started;

  std::u16string CommandLine() const override { return commandLine; }
  std::u16string ModulePath() const override { return modulePath; }
  std::u16string CurrentDirectory() const override { return currentDirectory; }
  bool SetCurrentDirectory(std::u16string_view folder) override;
  bool StartDetached(std::u16string_view program, std::u16string_view arguments) override;
};

class FakeFolders : public KnownFolders {
 public:
  std::u16string temp = u"C:\\Users\\tester\\AppData\\Local\\Temp";
  std::u16string windows = u"C:\\Windows";
  std::u16string system = u"C:\\Windows\\system32";

  std::u16string Temp() const override { return temp; }
  std::u16string Windows() const override { return windows; }
  std::u16string System() const override { return system; }
};

class FakeResources : public Resources {
 public:
  std::map<int, Bytes> rcData;
  std::map<std::u16string, Bytes> versionBlocks;  // by upper-cased path

  std::optional<Bytes> OwnRcData(int id) const override;
  std::optional<Bytes> VersionBlock(std::u16string_view path) const override;
  void SetVersionBlock(std::u16string_view path, Bytes block);
};

class FakeRegistry : public Registry {
 public:
  bool KeyExists(RegistryRoot root, std::u16string_view key, RegistryView view) const override;
  bool CreateKey(RegistryRoot root, std::u16string_view key, RegistryView view) override;
  bool SetString(RegistryRoot root, std::u16string_view key, std::u16string_view name, std::u16string_view value,
                 RegistryView view) override;
  bool SetDword(RegistryRoot root, std::u16string_view key, std::u16string_view name, uint32_t value,
                RegistryView view) override;
  std::optional<std::u16string> GetString(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                                          RegistryView view) const override;
  std::optional<uint32_t> GetDword(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                                   RegistryView view) const;
  int32_t ReadValue(RegistryRoot root, std::u16string_view key, std::u16string_view name, RegistryView view,
                    Value& value) const override;
  int32_t CreateKeyPath(RegistryRoot root, std::u16string_view key, RegistryView view) override;
  int32_t DeleteKey(RegistryRoot root, std::u16string_view key, RegistryView view) override;
  int32_t DeleteValue(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                      RegistryView view) override;
  int32_t WriteValue(RegistryRoot root, std::u16string_view key, std::u16string_view name, const Value& value,
                     RegistryView view) override;
  // Test set-up: a value of any type, such as REG_BINARY.
  void SetRaw(RegistryRoot root, std::u16string_view key, std::u16string_view name, const Value& value,
              RegistryView view);

 private:
  using KeyId = std::tuple<RegistryRoot, bool, std::u16string>;  // root, 64-bit view, upper path
  static KeyId Id(RegistryRoot root, std::u16string_view key, RegistryView view);
  std::map<KeyId, std::map<std::u16string, Value>> keys_;
};

class FakeDialogs : public Dialogs {
 public:
  std::vector<MessageRequest> shown;
  bool commonControlsReady = false;

  int ShowMessage(const MessageRequest& request) override;
  bool InitCommonControls() override;
};

class FakeFileSystem : public FileSystem {
 public:
  bool FileExists(std::u16string_view path) const override;
  bool FolderExists(std::u16string_view path) const override;
  std::optional<Bytes> ReadAll(std::u16string_view path) const override;
  bool WriteAll(std::u16string_view path, const Bytes& bytes) override;
  bool DeleteFile(std::u16string_view path) override;
  bool DeleteTree(std::u16string_view path) override;

  // Test set-up: a file with its parent folders.
  void AddFile(std::u16string_view path, Bytes bytes);
  void AddFolder(std::u16string_view path);
  // A file that exists but cannot be opened (held by another process).
  void LockFile(std::u16string_view path);

 private:
  std::map<std::u16string, Bytes> files_;  // by upper-cased path
  std::set<std::u16string> folders_;
  std::set<std::u16string> locked_;
};

// An English system with the Western fonts of a fresh Windows.
class FakeSystemLanguage : public SystemLanguage {
 public:
  uint16_t languageId = 0x0409;
  std::set<std::u16string> installedFonts{u"ARIAL", u"TAHOMA", u"SEGOE UI", u"SEGOE UI SEMIBOLD"};  // upper-cased
  bool clearType = true;

  uint16_t LanguageId() const override { return languageId; }
  bool FontInstalled(std::u16string_view name) const override;
  bool ClearTypeOn() const override { return clearType; }
};

// Code page 0 is Windows-1252, as on a Western European system.
class FakeCodePages : public CodePages {
 public:
  std::u16string Decode(const uint8_t* data, size_t size, int codePage) const override;
  Bytes Encode(std::u16string_view text, int codePage) const override;
};

class FakePlatform {
 public:
  FakeProcess process;
  FakeFolders folders;
  FakeResources resources;
  FakeRegistry registry;
  FakeDialogs dialogs;
  FakeFileSystem files;
  FakeCodePages codePages;
  FakeSystemLanguage language;
  FakeSystemInfo system;

  FakePlatform();
  Platform& Get() { return platform_; }

 private:
  Platform platform_;
};

}  // namespace kvo::fake
