// The folder choice behind the wizard's "Change" link: the "Select Folder"
// window's state (frmFolderBrowse) and the "Create Folder?" question.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvo {

struct RunContext;

// The folder is the proposed installation folder (ignoring case and a
// trailing backslash), which the install creates without asking.
bool IsDefaultInstallFolder(const RunContext& ctx, std::u16string_view folder);

// CreateDir: "Create Folder?" in the engine's message box; true for Yes.
bool AskCreateDir(RunContext& ctx);

// A typed or picked folder made absolute; nullopt unless it is a drive
// folder ("X:\...") or a network one ("\\server\share...").
std::optional<std::u16string> AbsoluteFolder(const RunContext& ctx, std::u16string_view text);

// frmFolderBrowse's events and what they leave for the window to show. The
// window feeds the tree's, the drive list's and the text box's reports in;
// `treeReload` and `timerRunning` tell it what to do.
class frmFolderBrowse {
 public:
  explicit frmFolderBrowse(RunContext& ctx);

  void Form_Activate();
  void TreeSelectionChanged(std::u16string_view path);
  void TextChanged(std::u16string_view text);
  void DriveChanged(char16_t drive);
  void cmdRestDefault_Click();
  void Timer1_Timer();
  // True when the window closes; a folder that is no drive or network
  // folder is refused with a message and the window stays.
  bool Command1_Click();
  void Command2_Click();

  bool Cancelled = true;
  std::u16string SelectedFolder;
  bool ChangeTheFolder = false;
  bool InitFiring = true;
  bool dontrefire = false;

  // What the window shows.
  char16_t drive = 0;
  std::u16string text;
  bool restoreDefaultVisible = false;
  bool timerRunning = false;
  // Where the tree is to reload, once; cleared by the window.
  std::optional<std::u16string> treeReload;

 private:
  void SetDrive(char16_t letter);
  void SetText(std::u16string_view value);
  char16_t DefaultDrive() const;

  RunContext& ctx_;
};

// What the folder window answered.
struct FolderBrowseResult {
  bool cancelled = true;
  std::u16string selectedFolder;
};

// The wizard's new folder after the link's click, with the messages before
// the window and the question after it; nullopt when nothing changes.
struct FolderChoice {
  std::u16string folder;
  bool creationConfirmed = false;
};
std::optional<FolderChoice> ChooseFolder(RunContext& ctx, const FolderBrowseResult& result);

// The messages shown before the window opens.
void TellBeforeFolderWindow(RunContext& ctx);

// The folder tree's children of `folder`: its subfolders that are neither
// hidden nor links, by name, in name order.
std::vector<std::u16string> VisibleSubfolders(RunContext& ctx, std::u16string_view folder);

// The click of the wizard's "Change" link: the messages, the "Select Folder"
// window and the CreateDir question; the wizard's new folder, or nullopt when
// it stays.
std::optional<FolderChoice> lblChangeSelFolder_Click(RunContext& ctx);

}  // namespace kvo
