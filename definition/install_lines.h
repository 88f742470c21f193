// The INSTALL section read into the list of file items.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvo {

struct RunContext;

enum class RegisterModes : uint8_t { NotGiven = 0, None = 1, Bits32 = 2, Bits64 = 3, InstallBitness = 4 };

// NOUPGRADE on an install line; Confirmed once the upgrade processing found
// that the target comes from the upgraded installation's data, and the file
// phase leaves the item alone.
enum class NoUpgrade : uint8_t { Off = 0, Set = 1, Confirmed = 2 };

struct FileInstallItem {
  std::u16string SourcePath;  // wildcards and "<RECURSIVE>" stay for the file engine
  std::u16string TargetPath;
  int16_t ErrorGenerate = 1;
  int16_t OverwriteMode = 0;
  RegisterModes RegisterMode = RegisterModes::NotGiven;
  kvo::NoUpgrade NoUpgrade = kvo::NoUpgrade::Off;
  int8_t Attributes = -1;  // -1: leave as they come
  uint8_t AccessBits = 0;  // 0, 32 or 64
};

struct InstallLineContext {
  std::u16string_view sourceFolder;
  std::u16string_view systemFolder;
  std::u16string_view uninstallerFileName;  // empty: no uninstall support
  bool noErrorFile = false;                 // "/NOERRORFILE"
};

enum class InstallLinesError { None, WildcardIntoSystemFolder, NothingToInstall };

struct InstallLinesResult {
  std::vector<FileInstallItem> items;  // item 1 is items[0]
  InstallLinesError error = InstallLinesError::None;
};

// The items of the INSTALL lines, in definition order.
InstallLinesResult ParseInstallLines(const std::vector<std::u16string_view>& lines, const InstallLineContext& context);

// Reads the INSTALL section into ctx.records, or stops the run (exit code 2).
void ReadInstallLines(RunContext& ctx);

}  // namespace kvo
