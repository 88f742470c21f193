/*
 * In-memory fakes of the platform services: process state, shortcuts, resources, the registry,
 * dialogs and scripted windows, code pages, fonts and clock formatting. Paths and registry keys
 * are compared by Key, which upper-cases them and drops a trailing backslash. The registry is a
 * map from (root, 64-bit view, upper-cased path) to values keyed by upper-cased name, and every
 * value is normalised through its stored bytes. The window fakes replay inputs scripted by the
 * test, record a view after each one, and then feed Close until the code under test ends the run.
 * FakePlatform ties the fakes to the shared file system, folders and registry.
 */
#include "platform/fake/fake_platform.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "platform/pe_resources.h"
#include "platform/text.h"

namespace kvo::fake {

namespace {

// "C:\\Temp\\" and "c:\\temp" give the same key.
std::u16string Key(std::u16string_view path) { return ToUpper(WithoutTrailingBackslash(path)); }

// "A\\B\\C" gives "A\\B". A name without a backslash gives an empty string, which is what ends the
// climb in CreateKey.
std::u16string ParentOf(std::u16string_view path) {
  const size_t slash = path.rfind(u'\\');
  return slash == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, slash));
}

// Windows-1252 bytes 0x80..0x9F; the rest of the range is Latin-1.
constexpr std::array<char16_t, 32> kCp1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

bool FakeProcess::SetCurrentDirectory(std::u16string_view folder) {
  // A refused folder leaves the current directory unchanged.
  if (refusedDirectories.count(Key(folder))) return false;
  currentDirectory = folder;
  return true;
}

// The system's rules for the forms a test uses: "X:\\...", "\\\\server\\share\\...",
// "\\..." on the working folder's drive, "X:name" and relative names.
std::u16string FakeProcess::FullPathName(std::u16string_view path) const {
  if (path.empty()) return {};
  std::u16string prefix;
  std::u16string rest;
  const auto isDrive = [](std::u16string_view p) { return p.size() >= 2 && p[1] == u':'; };
  // UNC: the prefix is "\\\\server\\share" and the rest starts at the share's closing backslash.
  // For example, "\\\\srv\\sh\\a\\..\\b" becomes "\\\\srv\\sh\\b".
  if (path.starts_with(u"\\\\")) {
    const size_t server = path.find(u'\\', 2);
    const size_t share = server == std::u16string_view::npos ? server : path.find(u'\\', server + 1);
    prefix = std::u16string(path.substr(0, share));
    rest = share == std::u16string_view::npos ? u"" : std::u16string(path.substr(share));
  } else if (isDrive(path)) {
    // "D:x" is taken from the drive's root here, so it becomes "D:\\x".
    prefix = std::u16string(path.substr(0, 2));
    rest = path.size() > 2 && path[2] == u'\\' ? std::u16string(path.substr(2))
                                                : u"\\" + std::u16string(path.substr(2));
  } else {
    // The drive is taken from the first two characters of the working folder. With "C:\\Work",
    // "..\\a" gives the rest "\\Work\\..\\a" and the result "C:\\a".
    prefix = currentDirectory.substr(0, 2);
    rest = path.starts_with(u'\\') ? std::u16string(path)
                                     : currentDirectory.substr(2) + u"\\" + std::u16string(path);
  }
  std::vector<std::u16string> names;
  size_t start = 0;
  // Using <= lets the last name after the final backslash be processed. Empty names and "." are
  // dropped, and ".." cannot climb above the prefix.
  while (start <= rest.size()) {
    size_t end = rest.find(u'\\', start);
    if (end == std::u16string::npos) end = rest.size();
    const std::u16string name = rest.substr(start, end - start);
    if (name == u"..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != u".") {
      names.push_back(name);
    }
    start = end + 1;
  }
  std::u16string full = prefix;
  for (const auto& name : names) full += u"\\" + name;
  // A trailing backslash in the input is kept, and a bare root keeps one too, so "C:" becomes
  // "C:\\".
  if (names.empty() || rest.ends_with(u'\\')) full += u"\\";
  return full;
}

bool FakeProcess::StartDetached(std::u16string_view program, std::u16string_view arguments) {
  started.emplace_back(program, arguments);
  return true;
}

bool FakeProcess::StartInheriting(std::u16string_view program, std::u16string_view arguments) {
  startedInheriting.emplace_back(program, arguments);
  return true;
}

bool FakeShortcuts::WriteShellLink(const ShellLinkFile& link) {
  // The write fails for a refused path, when no file system is attached, or when the parent folder
  // is missing. Otherwise a four-byte file is added so that later checks find the shortcut on
  // disk.
  if (refused.count(Key(link.path)) || !files || !files->IsFolder(ParentOf(link.path))) return false;
  files->AddFile(link.path, Bytes{'L', 0, 0, 0});
  written.push_back(link);
  return true;
}

std::optional<Bytes> FakeResources::OwnRcData(int id) const {
  const auto it = rcData.find(id);
  if (it == rcData.end()) return std::nullopt;
  return it->second;
}

std::optional<Bytes> FakeResources::VersionBlock(std::u16string_view path) const {
  const auto it = versionBlocks.find(Key(path));
  // A block set by the test wins; otherwise the file's bytes, if any, are parsed as an image.
  if (it != versionBlocks.end()) return it->second;
  const auto bytes = files ? files->Contents(path) : std::nullopt;
  return bytes ? VersionBlockOfImage(*bytes) : std::nullopt;
}

void FakeResources::SetVersionBlock(std::u16string_view path, Bytes block) { versionBlocks[Key(path)] = std::move(block); }

FakeRegistry::KeyId FakeRegistry::Id(RegistryRoot root, std::u16string_view key, RegistryView view) const {
  // A CurrentUser key is stored under Users\\<sid>, preferring currentUserSid over ownUserSid.
  // When both SIDs are empty it stays under CurrentUser. The 64-bit view is a separate key space.
  const std::u16string& sid = currentUserSid.empty() ? ownUserSid : currentUserSid;
  if (root == RegistryRoot::CurrentUser && !sid.empty())
    return {RegistryRoot::Users, view == RegistryView::Bits64, Key(sid + u"\\" + std::u16string(key))};
  return {root, view == RegistryView::Bits64, Key(key)};
}

bool FakeRegistry::KeyExists(RegistryRoot root, std::u16string_view key, RegistryView view) const {
  return keys_.count(Id(root, key, view)) != 0;
}

bool FakeRegistry::CreateKey(RegistryRoot root, std::u16string_view key, RegistryView view) {
  // Every ancestor is created too: "A\\B\\C" creates A\\B\\C, A\\B and A. operator[] leaves
  // existing values alone, so CreateKey always succeeds.
  for (std::u16string path(WithoutTrailingBackslash(key)); !path.empty(); path = ParentOf(path))
    keys_[Id(root, path, view)];
  return true;
}

bool FakeRegistry::SetString(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                             std::u16string_view value, RegistryView view) {
  // Unlike SetRaw, SetString and SetDword need the key to exist already.
  return KeyExists(root, key, view) && WriteValue(root, key, name, Value{kString, std::u16string(value), 0}, view) == 0;
}

bool FakeRegistry::SetDword(RegistryRoot root, std::u16string_view key, std::u16string_view name, uint32_t value,
                            RegistryView view) {
  return KeyExists(root, key, view) && WriteValue(root, key, name, Value{kDword, {}, value}, view) == 0;
}

std::optional<std::u16string> FakeRegistry::GetString(RegistryRoot root, std::u16string_view key,
                                                      std::u16string_view name, RegistryView view) const {
  Value value;
  // Expandable strings are returned as well, without being expanded.
  if (ReadValue(root, key, name, view, value) != 0 || (value.type != kString && value.type != kExpandString))
    return std::nullopt;
  return value.text;
}

std::optional<uint32_t> FakeRegistry::GetDword(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                                               RegistryView view) const {
  Value value;
  if (ReadValue(root, key, name, view, value) != 0 || value.type != kDword) return std::nullopt;
  return value.number;
}

int32_t FakeRegistry::ReadValue(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                                RegistryView view, Value& value) const {
  const auto it = keys_.find(Id(root, key, view));
  if (it == keys_.end()) return 2;  // ERROR_FILE_NOT_FOUND
  const auto found = it->second.find(ToUpper(name));
  if (found == it->second.end()) return 2;
  value = found->second.value;
  return 0;
}

int32_t FakeRegistry::ReadValues(RegistryRoot root, std::u16string_view key, RegistryView view,
                                 std::vector<NamedValue>& values) const {
  const auto it = keys_.find(Id(root, key, view));
  if (it == keys_.end()) return 2;
  // The caller's vector is cleared only when the key exists. Values come back in upper-cased-name
  // order, not in the order they were written.
  values.clear();
  for (const auto& [upper, named] : it->second) values.push_back(named);
  return 0;
}

int32_t FakeRegistry::CreateKeyPath(RegistryRoot root, std::u16string_view key, RegistryView view) {
  return CreateKey(root, key, view) ? 0 : 5;
}

bool FakeRegistry::HasSubkeys(RegistryRoot root, std::u16string_view key, RegistryView view) const {
  const KeyId id = Id(root, key, view);
  // Subkeys are found by prefix over every key in the same root and view, so a descendant counts
  // even if its intermediate keys were never created.
  const std::u16string prefix = std::get<2>(id) + u"\\";
  for (const auto& [other, values] : keys_)
    if (std::get<0>(other) == std::get<0>(id) && std::get<1>(other) == std::get<1>(id) && std::get<2>(other).starts_with(prefix))
      return true;
  return false;
}

// Names come back upper-cased: the fake keeps only that form of a path.
std::vector<std::u16string> FakeRegistry::SubkeyNames(RegistryRoot root, std::u16string_view key,
                                                     RegistryView view) const {
  const KeyId id = Id(root, key, view);
  const std::u16string prefix = std::get<2>(id) + u"\\";
  std::vector<std::u16string> names;
  for (const auto& [other, values] : keys_) {
    if (std::get<0>(other) != std::get<0>(id) || std::get<1>(other) != std::get<1>(id) ||
        !std::get<2>(other).starts_with(prefix))
      continue;
    const std::u16string rest = std::get<2>(other).substr(prefix.size());
    // Only the first name after the prefix is taken. Deeper descendants repeat that name, so
    // duplicates are skipped.
    std::u16string name = rest.substr(0, rest.find(u'\\'));
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  return names;
}

int32_t FakeRegistry::DeleteKey(RegistryRoot root, std::u16string_view key, RegistryView view) {
  const KeyId id = Id(root, key, view);
  if (!keys_.count(id)) return 2;
  if (HasSubkeys(root, key, view)) return 5;  // ERROR_ACCESS_DENIED, as the system answers for a key with subkeys
  keys_.erase(id);
  return 0;
}

int32_t FakeRegistry::DeleteValue(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                                  RegistryView view) {
  const auto it = keys_.find(Id(root, key, view));
  if (it == keys_.end()) return 2;
  // erase returns the number of values removed, so a missing name gives 2.
  return it->second.erase(ToUpper(name)) ? 0 : 2;
}

int32_t FakeRegistry::WriteValue(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                                 const Value& value, RegistryView view) {
  const auto it = keys_.find(Id(root, key, view));
  if (it == keys_.end()) return 2;
  // Only strings, expandable strings and DWORDs are accepted; any other type is refused with 87.
  if (value.type != kString && value.type != kExpandString && value.type != kDword) return 87;
  Store(it->first, name, value);
  return 0;
}

int32_t FakeRegistry::WriteRawValue(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                                    uint32_t type, const std::vector<uint8_t>& bytes, RegistryView view) {
  const auto it = keys_.find(Id(root, key, view));
  if (it == keys_.end()) return 2;
  // Raw bytes of any type are accepted and converted to text or a number by FromStoredBytes.
  Store(it->first, name, FromStoredBytes(type, bytes));
  return 0;
}

void FakeRegistry::SetRaw(RegistryRoot root, std::u16string_view key, std::u16string_view name, const Value& value,
                          RegistryView view) {
  // SetRaw creates the key path first and skips the type check, for test set-up.
  CreateKey(root, key, view);
  Store(Id(root, key, view), name, value);
}

// Kept as a read gives it back: bytes and text or number agree. A value
// written again keeps the name it was created with.
void FakeRegistry::Store(const KeyId& id, std::u16string_view name, const Value& value) {
  NamedValue& stored = keys_[id][ToUpper(name)];
  // A stored value always has a non-empty name, so an empty one marks a value created by
  // operator[] just above.
  if (stored.name.empty()) stored.name = name;
  stored.value = FromStoredBytes(value.type, StoredBytes(value));
}

int FakeDialogs::ShowMessage(const MessageRequest& request) {
  shown.push_back(request);
  // Ok-only messages answer 1 without using a scripted answer. Other messages take the next
  // answer, then default to 6.
  if (request.buttons == MessageButtons::Ok) return 1;
  if (answered_ < answers.size()) return answers[answered_++];
  return 6;
}

NoticeAnswer FakeDialogs::ShowNotice(const NoticeWindow& window) {
  notices.push_back(window);
  // Only visible buttons count. A lone visible button answers itself without using a scripted
  // answer, and a visible button with result 6 makes the recorded message YesNo.
  int visible = 0;
  int only = 0;
  bool hasYes = false;
  for (const auto& button : window.buttons) {
    if (!button.visible) continue;
    ++visible;
    only = button.result;
    hasYes = hasYes || button.result == 6;
  }
  MessageRequest request;
  request.text = window.message;
  request.title = window.title;
  request.buttons = hasYes ? MessageButtons::YesNo : MessageButtons::Ok;
  // The notice is also recorded in `shown`, so tests that count messages see it.
  shown.push_back(request);
  NoticeAnswer answer;
  answer.checkTicked = window.checkVisible && tickCheck;
  if (visible == 1)
    answer.result = only;
  else if (answered_ < answers.size())
    answer.result = answers[answered_++];
  else
    answer.result = hasYes ? 6 : 1;
  return answer;
}

DisclaimerAnswer FakeDialogs::ShowDisclaimer(const DisclaimerWindow& window) {
  disclaimers.push_back(window);
  return disclaimerAnswer;
}

void FakeDialogs::RunSplash(const SplashWindow& window, std::function<bool(SplashColour&)> tick) {
  splashes.push_back(window);
  splashShown = true;
  SplashColour colour;
  fadeTicks = 0;
  splashMilliseconds = 0;
  // The window ticks every 100 ms until tick returns true, with a limit of 1000 ticks. If tick
  // first returns true on the third tick, fadeTicks is 3 and splashMilliseconds is 300 + 1500 =
  // 1800.
  for (bool over = false; !over && fadeTicks < 1000;) {
    splashMilliseconds += 100;  // Timer1
    over = tick(colour);
    ++fadeTicks;
  }
  splashMilliseconds += 1500;  // Timer2
  lastColour = colour;
}

void FakeDialogs::ShowFolderBrowse(const FolderBrowseWindow& window, FolderBrowseEvents& events) {
  folderWindows.push_back(window);
  folderDrives = events.Drives();
  folderTree = events.SubFolders(window.treeFolder);
  events.Activated();
  folderViews.push_back(events.View());
  // folderStep_ persists across calls, so a second browse window continues the same script. A view
  // is recorded after each step.
  while (folderStep_ < folderSteps.size()) {
    const FolderStep& step = folderSteps[folderStep_++];
    bool closes = false;
    switch (step.act) {
      case FolderAct::Type: events.TextChanged(step.value); break;
      case FolderAct::PickInTree: events.TreeSelectionChanged(step.value); break;
      // at(0) throws if the step's value is empty.
      case FolderAct::ChooseDrive: events.DriveChosen(step.value.at(0)); break;
      case FolderAct::RestoreDefault: events.RestoreDefaultClicked(); break;
      case FolderAct::TimerFires:
        // The timer fires only if the last recorded view says it is running.
        if (folderViews.back().timerRunning) events.TimerElapsed();
        break;
      case FolderAct::Ok: closes = events.OkClicked(); break;
      case FolderAct::Cancel:
        events.CancelClicked();
        closes = true;
        break;
    }
    folderViews.push_back(events.View());
    if (closes) return;
  }
  // When the script runs out, the window is cancelled without recording a further view.
  events.CancelClicked();
}

void FakeWizardWindow::Show(const WizardLook& look, WizardEvents& events) {
  if (fails) return;
  looks.push_back(look);
  events_ = &events;
  for (const std::u16string* file : {&look.leftPictureFile, &look.smallPictureFile})
    if (picturesUnreadable && !file->empty()) events.PictureUnreadable(*file);
  // Forget clears events_ on any exit, including an exception, so Redraw records nothing once Show
  // has left.
  struct Forget {
    WizardEvents*& events;
    ~Forget() { events = nullptr; }
  } forget{events_};
  views.push_back(events.View());
  // The loop has no break, so Show leaves only by an exception, either from events.Input or the
  // logic_error below.
  for (size_t input = 0;; ++input) {
    // A real window stays until the run ends: the close box, again and again.
    events.Input(input < inputs.size() ? inputs[input] : WizardInput{WizardInputKind::Close});
    views.push_back(events.View());
    // After the scripted inputs run out, about a hundred further Closes are sent before giving up.
    if (input > inputs.size() + 100) throw std::logic_error("the wizard does not end the run");
  }
}

void FakeWizardWindow::Redraw() {
  if (events_) views.push_back(events_->View());
}

void FakePatchWindow::Show(PatchEvents& events) {
  if (fails) return;
  shown = true;
  events_ = &events;
  struct Forget {
    PatchEvents*& events;
    ~Forget() { events = nullptr; }
  } forget{events_};
  views.push_back(events.View());
  for (size_t input = 0;; ++input) {
    // Once the scripted inputs run out, Close is sent; as in the wizard, the loop ends only by an
    // exception.
    events.Input(input < inputs.size() ? inputs[input] : PatchInput::Close);
    views.push_back(events.View());
    if (input > inputs.size() + 100) throw std::logic_error("the patch window does not end the run");
  }
}

void FakePatchWindow::Redraw() {
  if (events_) views.push_back(events_->View());
}

bool FakeMissingRequirementWindow::Show(MissingRequirementEvents& events) {
  if (fails) return false;
  ++shown;
  events_ = &events;
  struct Forget {
    MissingRequirementEvents*& events;
    ~Forget() { events = nullptr; }
  } forget{events_};
  views.push_back(events.View());
  // nextInput_ persists, so scripted inputs are shared across several showings. Only the Closes
  // sent in their place count towards the limit.
  for (int closes = 0;;) {
    const bool own = nextInput_ < inputs.size();
    // A form that keeps the window open on Close would hang a real run.
    if (!own && ++closes > 100) throw std::logic_error("the missing-requirement window never closes");
    const bool closed = events.Input(own ? inputs[nextInput_++] : MissingRequirementInput::Close);
    views.push_back(events.View());
    // The window closes when Input reports it, and Show then answers true.
    if (closed) return true;
  }
}

void FakeMissingRequirementWindow::Redraw() {
  if (events_) views.push_back(events_->View());
}

bool FakeDialogs::InitCommonControls() {
  commonControlsReady = true;
  return true;
}

std::u16string FakeCodePages::Decode(const uint8_t* data, size_t size, int codePage) const {
  // Any code page other than UTF-8 is read as Windows-1252; bytes outside 0x80..0x9F keep their
  // value as the code unit.
  if (codePage == 65001) return FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  std::u16string out(size, u'\0');
  for (size_t i = 0; i < size; ++i)
    out[i] = (data[i] >= 0x80 && data[i] < 0xA0) ? kCp1252High[data[i] - 0x80] : data[i];
  return out;
}

Bytes FakeCodePages::Encode(std::u16string_view text, int codePage) const {
  if (codePage == 65001) {
    const std::string utf8 = ToUtf8(text);
    return Bytes(utf8.begin(), utf8.end());
  }
  Bytes out;
  out.reserve(text.size());
  for (const char16_t c : text) {
    uint8_t b = '?';
    // Code units below 0x80 and in 0xA0..0xFF become single bytes. Others are looked up in the
    // table, and a character not found there becomes '?'.
    if (c < 0x80 || (c >= 0xA0 && c < 0x100)) {
      b = static_cast<uint8_t>(c);
    } else {
      for (size_t i = 0; i < kCp1252High.size(); ++i)
        if (kCp1252High[i] == c) b = static_cast<uint8_t>(0x80 + i);
    }
    out.push_back(b);
  }
  return out;
}

bool FakeSystemLanguage::FontInstalled(std::u16string_view name) const {
  // Names are matched upper-cased, so installedFonts must hold upper-case names.
  return installedFonts.count(ToUpper(name)) != 0;
}

std::u16string FakeClock::ShortDate(const LocalTime& t) const {
  // The parts are written without zero padding, month first.
  return Decimal(t.month) + u"/" + Decimal(t.day) + u"/" + Decimal(t.year);
}

std::u16string FakeClock::LongTime(const LocalTime& t) const {
  // Hour 0 gives "12 AM". 13:05:09 gives "1:05:09 PM", with minutes and seconds padded to two
  // digits.
  const int hour = t.hour % 12 == 0 ? 12 : t.hour % 12;
  const auto two = [](int n) { return (n < 10 ? u"0" : u"") + Decimal(n); };
  return Decimal(hour) + u":" + two(t.minute) + u":" + two(t.second) + (t.hour < 12 ? u" AM" : u" PM");
}

FakePlatform::FakePlatform()
    : platform_{process, folders, resources, registry, dialogs, files,    codePages,
                language, system,  waits,     clock,    launcher, accounts, shortcuts, hardware, audio, wizard, patch,
                missingRequirement, processControl, accountRights, taskScheduler} {
  // Accounts reads folders and the registry, and the task scheduler reads accounts. Resources and
  // shortcuts share `files`, and the standard folders are created so that writes into them find
  // their parent folder.
  accounts.folders = &folders;
  taskScheduler.accounts = &accounts;
  accounts.registry = &registry;
  files.AddFolder(folders.temp);
  files.AddFolder(folders.windows);
  files.AddFolder(folders.system);
  resources.files = &files;
  shortcuts.files = &files;
}

}  // namespace kvo::fake
