/*
 * Works on the text lines of old uninstall files. ChainedUninstallFiles finds the uninstall files
 * that a file's RUNPROGRAMS section passes on. KeepInPlace decides which upgrade items stay where
 * they are, drops the UNINSTALLFILES lines that would remove them, and reports what it dropped and
 * the folders listed after the created-folders flag.
 */
#include "upgrade/uninstall_file_edits.h"

#include "platform/text.h"

namespace kvo {

namespace {

constexpr std::u16string_view kCreatedFoldersFlag = u"--SETUPCREATEDFOLDERSFLAG--";

bool SamePlace(const UpgradeItem& item) { return EqualsNoCase(TrimSpaces(item.oldPath), TrimSpaces(item.newPath)); }

}  // namespace

std::vector<std::u16string> ChainedUninstallFiles(const std::vector<std::u16string>& lines) {
  std::vector<std::u16string> files;
  bool inside = false;
  for (const auto& line : lines) {
    const auto trimmed = TrimSpaces(line);
    if (EqualsNoCase(trimmed, u"<RUNPROGRAMS>")) inside = true;
    else if (EqualsNoCase(trimmed, u"</RUNPROGRAMS>")) inside = false;
    if (!inside) continue;
    const size_t name = FindNoCase(line, u"KVOUN");
    const size_t exe = FindNoCase(line, u".EXE");
    if (name == std::u16string::npos || exe == std::u16string::npos) continue;
    const size_t dat = FindNoCase(line, u".DAT", name);
    if (dat == std::u16string::npos || dat - name > 9 + 5 || dat < exe) continue;
    std::u16string path(TrimSpaces(std::u16string_view(line).substr(exe + 4, dat + 4 - exe - 4)));
    std::erase(path, u'"');
    path = std::u16string(TrimSpaces(path));
    bool known = false;
    // A name that differs only in case is listed once.
    for (const auto& file : files) known = known || EqualsNoCase(file, path);
    if (!path.empty() && !known) files.push_back(std::move(path));
  }
  return files;
}

KeptInPlace KeepInPlace(const std::vector<std::u16string>& lines, std::vector<UpgradeItem>& items,
                        const std::function<void(std::u16string_view)>& log) {
  KeptInPlace out;
  for (auto& item : items) {
    // Items already forced to park, or whose new place differs, are left alone; a Temp item at the
    // same place becomes KeptInPlace.
    if (!SamePlace(item) || item.method == UpgradeMethod::TempForced) continue;
    if (item.Wildcard()) {
      // Which of many lines cover it is not worked out: parking is as safe.
      item.method = UpgradeMethod::TempForced;
      log(u" - Upgrade item with a wildcard will be upgraded via temp method: " + item.oldPath);
      continue;
    }
    if (item.method == UpgradeMethod::Temp) item.method = UpgradeMethod::KeptInPlace;
  }
  bool inside = false;
  bool folders = false;
  for (const auto& line : lines) {
    const auto trimmed = TrimSpaces(line);
    if (EqualsNoCase(trimmed, u"<UNINSTALLFILES>")) inside = true;
    if (EqualsNoCase(trimmed, u"</UNINSTALLFILES>")) inside = folders = false;
    // Each nonblank line after the flag, up to the closing tag, is a created folder; such lines
    // are never matched against items and stay in the output.
    if (inside && trimmed == kCreatedFoldersFlag) folders = true;
    if (inside && folders && trimmed != kCreatedFoldersFlag && !trimmed.empty())
      out.createdFolders.emplace_back(trimmed);
    bool removed = false;
    if (inside && !folders) {
      for (auto& item : items) {
        // Items already KeptByFile from an earlier file still match, so the same line in a later
        // file goes too; every matching item becomes KeptByFile.
        if (item.method != UpgradeMethod::KeptInPlace && item.method != UpgradeMethod::KeptByFile) continue;
        if (!EqualsNoCase(trimmed, TrimSpaces(item.oldPath))) continue;
        item.method = UpgradeMethod::KeptByFile;
        removed = true;
      }
    }
    if (removed) {
      log(u" - Removed line (exact match): " + line);
      out.removedLines.emplace_back(trimmed);
      out.edited = true;
    } else {
      out.lines.push_back(line);
    }
  }
  return out;
}

}  // namespace kvo
