/*
 * An in-memory file system and clock for tests. Nodes sit in an ordered map keyed by upper-cased
 * backslash paths such as "C:\DIR\FILE". Alongside it are open handles, find searches, and sets of
 * denied, failing and short-copy keys. Most path calls log themselves through Note, turn the path
 * into a key through Resolve, check injected failures, then test existence, attributes, denial and
 * sharing in a fixed order that picks the error kept by Fail. Test set-up methods key paths
 * through Levels, which skips Resolve's checks. FakeWaits keeps a fake clock advanced by sleeps
 * and reads, and mutex names held until a time or by hold handles.
 */
#include <algorithm>
#include <limits>

#include "platform/fake/fake_platform.h"
#include "platform/text.h"

namespace kvo::fake {

namespace {

namespace err = system_error;
namespace attr = file_attribute;

// Resolve rejects an unprefixed path whose length is this or more; paths starting with "\\?\" skip
// the check.
constexpr size_t kMaxPath = 260;        // plain paths are shorter than this
// CreateFolder resolves with this limit and reports kFilenameTooLong rather than kPathNotFound
// when it is reached.
constexpr size_t kMaxNewFolder = 248;   // and new folders shorter than this
// A single component longer than this fails with kFilenameTooLong, prefixed or not.
constexpr size_t kMaxName = 255;
// SetAttributes keeps only these bits of what it is given; the reparse bit is carried over
// separately so a junction stays one.
constexpr uint32_t kSettable = attr::kReadOnly | attr::kHidden | attr::kSystem | attr::kArchive | 0x100 | 0x2000;

// Roots are "C:" and "\\SERVER\SHARE".
bool IsRootKey(const std::u16string& key) {
  // "\\SERVER\SHARE" has three backslashes and is a root, while "\\SERVER\SHARE\DIR" has four and
  // is not; a drive key such as "C:" has none.
  return key.starts_with(u"\\\\") ? std::count(key.begin(), key.end(), u'\\') <= 3
                                   : key.find(u'\\') == std::u16string::npos;
}

// "C:\A\B" gives "C:\A"; a root gives the empty key, which no node has, so a root never has a
// folder parent.
std::u16string ParentKey(const std::u16string& key) {
  return IsRootKey(key) ? std::u16string() : key.substr(0, key.rfind(u'\\'));
}

// "C:\A\B" gives "C:"; for "\\S\SH\X" the second search finds the backslash after the share,
// giving "\\S\SH"; a key with no share part is returned whole.
std::u16string VolumeOf(const std::u16string& key) {
  if (!key.starts_with(u"\\\\")) return key.substr(0, 2);
  size_t end = key.find(u'\\', 2);
  if (end != std::u16string::npos) end = key.find(u'\\', end + 1);
  return key.substr(0, end);
}

// Backslash is absent because callers split components on it before checking; '*' and '?' pass
// only when the caller allows wildcards.
bool IsInvalidNameChar(char16_t c, bool wildcard) {
  if (c < 0x20) return true;
  switch (c) {
    case u'<': case u'>': case u':': case u'"': case u'|': case u'/': return true;
    case u'*': case u'?': return !wildcard;
    default: return false;
  }
}

// The system's wildcard rule on upper-cased names; "*.*" takes names without
// a dot too.
bool WildcardMatch(std::u16string_view pattern, std::u16string_view name) {
  // Exact comparison, so both sides must already be upper-cased. On a mismatch it backtracks to
  // the last star and lets it take one more character. For "A*C" against "ABC", A matches, the
  // star records resume 1, C against B fails, so the star takes B, then C matches and the pattern
  // is used up.
  if (pattern == u"*" || pattern == u"*.*") return true;
  size_t p = 0, n = 0, star = std::u16string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      star = p++, resume = n;
    } else if (star != std::u16string_view::npos) {
      p = star + 1, n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

// Levels of a plain or prefixed path, root first, as (key, name) pairs.
std::vector<std::pair<std::u16string, std::u16string>> Levels(std::u16string_view path) {
  // "\\?\UNC\S\SH\X" is rewritten to "\\S\SH\X" and split as a plain UNC path.
  if (path.starts_with(u"\\\\?\\UNC\\")) return Levels(u"\\\\" + std::u16string(path.substr(8)));
  if (path.starts_with(u"\\\\?\\")) path.remove_prefix(4);
  std::vector<std::pair<std::u16string, std::u16string>> levels;
  size_t pos = 0;
  if (path.starts_with(u"\\\\")) {
    const size_t server = path.find(u'\\', 2);
    pos = server == std::u16string_view::npos ? path.size() : path.find(u'\\', server + 1);
    if (pos == std::u16string_view::npos) pos = path.size();
  } else {
    // A drive root is the first two characters, so "C:\Dir\f.txt" gives ("C:", "C:"), ("C:\DIR",
    // "Dir"), ("C:\DIR\F.TXT", "f.txt").
    pos = std::min<size_t>(2, path.size());
  }
  std::u16string key = ToUpper(path.substr(0, pos));
  levels.emplace_back(key, std::u16string(path.substr(0, pos)));
  while (pos < path.size()) {
    const size_t next = std::min(path.find(u'\\', pos + 1), path.size());
    const std::u16string_view name = path.substr(pos + 1, next - pos - 1);
    pos = next;
    // Doubled and trailing backslashes produce empty names, which are skipped rather than
    // rejected.
    if (name.empty()) continue;
    key += u"\\" + ToUpper(name);
    levels.emplace_back(key, std::u16string(name));
  }
  return levels;
}

}  // namespace

// Returns false so callers can write "return Fail(code)" or, with the comma operator, "return
// Fail(code), value" for other return types.
bool FakeFileSystem::Fail(uint32_t error) const {
  lastError_ = error;
  return false;
}

// plainLimit and tooLongError apply only to unprefixed paths; wildcards lets '*' and '?' through
// in the last component alone, for FindFirst.
std::optional<FakeFileSystem::Resolved> FakeFileSystem::Resolve(std::u16string_view path, size_t plainLimit,
                                                               uint32_t tooLongError, bool wildcards) const {
  if (path.find(u'\0') != std::u16string_view::npos) return Fail(err::kInvalidName), std::nullopt;
  std::u16string rest;
  bool prefixed = true;
  if (path.starts_with(u"\\\\?\\UNC\\")) {
    rest = u"\\\\" + std::u16string(path.substr(8));
  } else if (path.starts_with(u"\\\\?\\")) {
    rest = path.substr(4);
  } else {
    // With the 260 limit, a 259-character plain path passes and a 260-character one fails with
    // tooLongError.
    if (path.size() >= plainLimit) return Fail(tooLongError), std::nullopt;
    prefixed = false;
    rest = path;
    // Forward slashes become separators only in plain paths; in a prefixed path a '/' stays in the
    // name and is rejected as invalid.
    std::replace(rest.begin(), rest.end(), u'/', u'\\');
  }

  Resolved resolved;
  size_t pos = 0;
  // OR-ing with 0x20 lower-cases an ASCII letter, so "c:" and "C:" both qualify and both give the
  // key "C:".
  if (rest.size() >= 2 && rest[1] == u':' && ((rest[0] | 0x20) >= u'a' && (rest[0] | 0x20) <= u'z')) {
    resolved.key = ToUpper(rest.substr(0, 2));
    pos = 2;
    // No working folder per drive in the fake: "C:name" names nothing.
    if (pos < rest.size() && rest[pos] != u'\\') return Fail(err::kPathNotFound), std::nullopt;
  } else if (rest.starts_with(u"\\\\")) {
    const size_t server = rest.find(u'\\', 2);
    // "\\\S" has an empty server and "\\SERVER" has no share; both are invalid names.
    if (server == std::u16string::npos || server == 2) return Fail(err::kInvalidName), std::nullopt;
    size_t share = rest.find(u'\\', server + 1);
    if (share == std::u16string::npos) share = rest.size();
    if (share == server + 1) return Fail(err::kInvalidName), std::nullopt;
    resolved.key = ToUpper(rest.substr(0, share));
    pos = share;
  } else {
    // Relative paths have no working folder to start from in the fake.
    return Fail(err::kPathNotFound), std::nullopt;
  }

  std::vector<std::u16string> parts;
  while (pos < rest.size()) {
    const size_t next = std::min(rest.find(u'\\', pos + 1), rest.size());
    std::u16string part = rest.substr(pos + 1, next - pos - 1);
    // Only the empty part after the final backslash marks a trailing backslash; callers decide
    // whether that is allowed.
    const bool last = next == rest.size();
    pos = next;
    if (part.empty()) {
      if (last) {
        resolved.trailingBackslash = true;
        continue;
      }
      // In a prefixed path an empty inner part such as "\\?\C:\A\\B" is an error, while a plain
      // path just skips it.
      if (prefixed) return Fail(err::kInvalidName), std::nullopt;
      continue;
    }
    if (!prefixed) {
      if (part == u".") continue;
      if (part == u"..") {
        // ".." at the top stays at the root, so "C:\..\A" resolves to "C:\A".
        if (!parts.empty()) parts.pop_back();
        continue;
      }
      // The system drops trailing dots and spaces of plain names.
      while (!part.empty() && (part.back() == u'.' || part.back() == u' ')) part.pop_back();
      if (part.empty()) return Fail(err::kInvalidName), std::nullopt;
    } else if (part == u"." || part == u"..") {
      return Fail(err::kInvalidName), std::nullopt;
    }
    // Wildcard characters are allowed only in the last part and only when the caller asked for
    // them.
    for (const char16_t c : part)
      if (IsInvalidNameChar(c, wildcards && last)) return Fail(err::kInvalidName), std::nullopt;
    if (part.size() > kMaxName) return Fail(err::kFilenameTooLong), std::nullopt;
    parts.push_back(std::move(part));
  }
  // Only inner levels follow a junction, so the last part names the junction itself, which lets
  // RemoveFolder remove it. linkTarget is a full key and replaces everything built so far: with
  // C:\J pointing to D:\T, "C:\J\F" resolves to "D:\T\F".
  for (size_t i = 0; i < parts.size(); ++i) {
    resolved.key += u"\\" + ToUpper(parts[i]);
    // Junctions inside a path are followed, as the system does.
    if (i + 1 < parts.size())
      if (const Node* node = Find(resolved.key); node && !node->linkTarget.empty()) resolved.key = node->linkTarget;
  }
  // The name keeps the caller's casing; a bare root uses its key.
  resolved.name = parts.empty() ? resolved.key : parts.back();
  return resolved;
}

// Entries set by FailCall are not removed, so the injected error fires on every matching call
// until the test changes it.
bool FakeFileSystem::Failing(FsCall call, const std::u16string& key) const {
  const auto it = failures_.find({call, key});
  if (it == failures_.end()) return false;
  Fail(it->second);
  return true;
}

const FakeFileSystem::Node* FakeFileSystem::Find(const std::u16string& key) const {
  const auto it = nodes_.find(key);
  return it == nodes_.end() ? nullptr : &it->second;
}

bool FakeFileSystem::ParentIsFolder(const std::u16string& key) const {
  const Node* parent = Find(ParentKey(key));
  return parent && parent->folder;
}

// Tells a missing last part (file-not-found, its parent is a folder) from a missing or non-folder
// parent (path-not-found).
bool FakeFileSystem::MissingError(const std::u16string& key) const {
  return Fail(ParentIsFolder(key) ? err::kFileNotFound : err::kPathNotFound);
}

bool FakeFileSystem::Denied(const std::u16string& key) const { return denied_.count(key) != 0; }

// Checks both ways against every open handle on the key: the new access against each existing
// share, and each existing access against the new share. An access of 0 stands for delete or
// rename and also needs delete sharing. A LockFile holder, sharing nothing, refuses every request
// here.
bool FakeFileSystem::SharingAllows(const std::u16string& key, uint32_t access, uint32_t share) const {
  for (const auto& [handle, other] : open_) {
    if (other.key != key) continue;
    if ((access & file_access::kRead) && !(other.share & file_share::kRead)) return false;
    if ((access & file_access::kWrite) && !(other.share & file_share::kWrite)) return false;
    if ((other.access & file_access::kRead) && !(share & file_share::kRead)) return false;
    if ((other.access & file_access::kWrite) && !(share & file_share::kWrite)) return false;
    // Deleting and renaming need delete sharing.
    if (access == 0 && !(other.share & file_share::kDelete)) return false;
  }
  return true;
}

// Any open handle on a descendant counts; Move and ShellMove refuse to move a folder while one
// exists.
bool FakeFileSystem::OpenBelow(const std::u16string& key) const {
  const std::u16string prefix = key + u"\\";
  return std::any_of(open_.begin(), open_.end(),
                     [&](const auto& entry) { return entry.second.key.starts_with(prefix); });
}

// Keys sharing the prefix sit together in the ordered map from lower_bound onward; those with no
// further backslash after the prefix are direct children.
std::vector<std::u16string> FakeFileSystem::Children(const std::u16string& key) const {
  std::vector<std::u16string> children;
  const std::u16string prefix = key + u"\\";
  for (auto it = nodes_.lower_bound(prefix); it != nodes_.end() && it->first.starts_with(prefix); ++it)
    if (it->first.find(u'\\', prefix.size()) == std::u16string::npos) children.push_back(it->first);
  return children;
}

// The keys are collected before any is renamed, so the loop never meets a key it has already
// moved. extract and insert keep each node's value and change only its key.
void FakeFileSystem::MoveTree(const std::u16string& from, const std::u16string& to) {
  std::vector<std::u16string> keys;
  const std::u16string prefix = from + u"\\";
  for (auto it = nodes_.lower_bound(from); it != nodes_.end() && (it->first == from || it->first.starts_with(prefix)); ++it)
    keys.push_back(it->first);
  for (const auto& key : keys) {
    auto node = nodes_.extract(key);
    node.key() = to + key.substr(from.size());
    nodes_.insert(std::move(node));
  }
}

// Merges the way a shell move does. A missing target takes the whole tree, and a file replaces a
// file while keeping the target's name. A folder's children move into the existing folder one by
// one before the emptied source is erased. A failure stops the merge with earlier children already
// moved.
bool FakeFileSystem::ShellMoveInto(const std::u16string& from, const std::u16string& to) {
  Node& source = nodes_.at(from);
  Node* target = nodes_.count(to) ? &nodes_.at(to) : nullptr;
  if (!target) {
    MoveTree(from, to);
    return true;
  }
  if (!source.folder) {
    if (target->folder || (target->attributes & attr::kReadOnly)) return Fail(err::kAccessDenied);
    Node moved = std::move(source);
    moved.name = target->name;
    nodes_.erase(from);
    nodes_[to] = std::move(moved);
    return true;
  }
  if (!target->folder) return Fail(err::kAccessDenied);
  for (const auto& child : Children(from))
    if (!ShellMoveInto(child, to + child.substr(from.size()))) return false;
  nodes_.erase(from);
  return true;
}

// Lines read "Copy C:\a|C:\b", or just "Open C:\a" when there is no second path; onCall sees each
// line as soon as it is added.
void FakeFileSystem::Note(std::u16string_view call, std::u16string_view path, std::u16string_view other) {
  std::u16string line = std::u16string(call) + u" " + std::u16string(path);
  if (!other.empty()) line += u"|" + std::u16string(other);
  calls.push_back(std::move(line));
  if (onCall) onCall(calls.back());
}

// Creates each missing level, root included, and fails with path-not-found at a level that is a
// file, leaving earlier levels created. It does no denial or name checks.
bool FakeFileSystem::MakeFolders(std::u16string_view path) {
  for (const auto& [key, name] : Levels(path)) {
    if (const Node* node = Find(key)) {
      if (!node->folder) return Fail(err::kPathNotFound);
      continue;
    }
    nodes_[key] = Node{name, true, 0, {}, {}};
  }
  return true;
}

FakeFileSystem::OpenFile* FakeFileSystem::Handle(FileHandle file) {
  const auto it = open_.find(file);
  if (it == open_.end()) return Fail(err::kInvalidHandle), nullptr;
  return &it->second;
}

// The order of checks decides which error wins, for example access-denied for a folder before
// invalid-name for a trailing backslash. The last parameter is ignored.
FileHandle FakeFileSystem::Open(std::u16string_view path, uint32_t access, uint32_t share, Disposition disposition,
                                bool) {
  Note(u"Open", path);
  const auto r = Resolve(path, kMaxPath, err::kPathNotFound);
  if (!r || Failing(FsCall::Open, r->key)) return 0;
  if (Node* node = nodes_.count(r->key) ? &nodes_.at(r->key) : nullptr) {
    if (node->folder) return Fail(err::kAccessDenied), 0;
    if (r->trailingBackslash) return Fail(err::kInvalidName), 0;
    if (disposition == Disposition::CreateNew) return Fail(err::kFileExists), 0;
    if (Denied(r->key)) return Fail(err::kAccessDenied), 0;
    // Read-only refuses write access and replacement; hidden or system files refuse only
    // replacement.
    const bool replaces = disposition == Disposition::CreateAlways;
    if (((access & file_access::kWrite) || replaces) && (node->attributes & attr::kReadOnly)) return Fail(err::kAccessDenied), 0;
    if (replaces && (node->attributes & (attr::kHidden | attr::kSystem))) return Fail(err::kAccessDenied), 0;
    if (!SharingAllows(r->key, access, share)) return Fail(err::kSharingViolation), 0;
    // Replacing empties the data and resets the attributes to archive alone.
    if (replaces) {
      node->data.clear();
      node->attributes = attr::kArchive;
    }
  } else {
    if (disposition == Disposition::OpenExisting) return MissingError(r->key), 0;
    if (!ParentIsFolder(r->key)) return Fail(err::kPathNotFound), 0;
    if (Denied(ParentKey(r->key))) return Fail(err::kAccessDenied), 0;
    if (r->trailingBackslash) return Fail(err::kInvalidName), 0;
    // Every disposition other than OpenExisting creates an empty archive file when none exists.
    nodes_[r->key] = Node{r->name, false, attr::kArchive, {}, {}};
  }
  // File and find handles come from the same counter, so no value is both.
  const FileHandle handle = nextHandle_++;
  // The position starts at 0 whatever the disposition.
  open_[handle] = OpenFile{r->key, access, share, 0};
  return handle;
}

// Copies from the handle's position: with 10 bytes at position 8, asking for 5 gives done 2 and
// position 10. At or past the end it succeeds with done 0.
bool FakeFileSystem::Read(FileHandle file, uint8_t* buffer, size_t size, size_t& done) {
  done = 0;
  OpenFile* open = Handle(file);
  if (!open) return false;
  if (!(open->access & file_access::kRead)) return Fail(err::kAccessDenied);
  if (Failing(FsCall::Read, open->key)) return false;
  const Bytes& data = nodes_.at(open->key).data;
  if (open->position < static_cast<int64_t>(data.size())) {
    done = std::min(size, data.size() - static_cast<size_t>(open->position));
    std::copy_n(data.begin() + open->position, done, buffer);
    open->position += static_cast<int64_t>(done);
  }
  return true;
}

// The data first grows to position plus size, so a write at position 6 of 3 bytes to a 4-byte file
// leaves 9 bytes.
bool FakeFileSystem::Write(FileHandle file, const uint8_t* data, size_t size, size_t& done) {
  done = 0;
  OpenFile* open = Handle(file);
  if (!open) return false;
  if (!(open->access & file_access::kWrite)) return Fail(err::kAccessDenied);
  if (Failing(FsCall::Write, open->key)) return false;
  Bytes& bytes = nodes_.at(open->key).data;
  const auto end = static_cast<size_t>(open->position) + size;
  if (bytes.size() < end) bytes.resize(end);
  std::copy_n(data, size, bytes.begin() + open->position);
  open->position = static_cast<int64_t>(end);
  done = size;
  return true;
}

// Returns -1 for an unknown handle, with kInvalidHandle set.
int64_t FakeFileSystem::Position(FileHandle file) {
  const OpenFile* open = Handle(file);
  return open ? open->position : -1;
}

bool FakeFileSystem::SetPosition(FileHandle file, int64_t position) {
  OpenFile* open = Handle(file);
  if (!open) return false;
  if (position < 0) return Fail(131);  // a negative seek
  open->position = position;
  return true;
}

int64_t FakeFileSystem::Size(FileHandle file) {
  const OpenFile* open = Handle(file);
  return open ? static_cast<int64_t>(nodes_.at(open->key).data.size()) : -1;
}

// Only checks that the handle is open; there is nothing to flush.
bool FakeFileSystem::Flush(FileHandle file) { return Handle(file) != nullptr; }

bool FakeFileSystem::Close(FileHandle file) {
  if (!Handle(file)) return false;
  open_.erase(file);
  return true;
}

// A trailing backslash is accepted on a folder but not on a file.
bool FakeFileSystem::GetInfo(std::u16string_view path, FileInfo& info) {
  Note(u"GetAttributes", path);
  const auto r = Resolve(path, kMaxPath, err::kPathNotFound);
  if (!r || Failing(FsCall::GetAttributes, r->key)) return false;
  const Node* node = Find(r->key);
  if (!node) return MissingError(r->key);
  if (!node->folder && r->trailingBackslash) return Fail(err::kInvalidName);
  // A folder reports its own bits plus the directory bit; a file with no attributes reports
  // kNormal.
  info.attributes = node->folder ? (attr::kDirectory | node->attributes) : node->attributes ? node->attributes : attr::kNormal;
  info.size = node->folder ? 0 : static_cast<int64_t>(node->data.size());
  return true;
}

bool FakeFileSystem::GetAttributes(std::u16string_view path, uint32_t& attributes) {
  FileInfo info;
  if (!GetInfo(path, info)) return false;
  attributes = info.attributes;
  return true;
}

bool FakeFileSystem::SetAttributes(std::u16string_view path, uint32_t attributes) {
  Note(u"SetAttributes", path);
  const auto r = Resolve(path, kMaxPath, err::kPathNotFound);
  if (!r || Failing(FsCall::SetAttributes, r->key)) return false;
  const auto it = nodes_.find(r->key);
  if (it == nodes_.end()) return MissingError(r->key);
  if (Denied(r->key)) return Fail(err::kAccessDenied);
  Node& node = it->second;
  // The new attributes replace all old ones except the reparse bit.
  node.attributes = (attributes & kSettable) | (node.attributes & attr::kReparsePoint);
  return true;
}

// The last part of the pattern is matched inside its parent folder. A bare root or a trailing
// backslash gives file-not-found. The entries are gathered once here, so later changes to the
// folder do not show in FindNext.
FindHandle FakeFileSystem::FindFirst(std::u16string_view pattern, FindEntry& entry) {
  Note(u"FindFirst", pattern);
  const auto r = Resolve(pattern, kMaxPath, err::kPathNotFound, true);
  if (!r) return 0;
  const std::u16string folderKey = ParentKey(r->key);
  if (r->trailingBackslash || folderKey.empty()) return Fail(err::kFileNotFound), 0;
  if (Failing(FsCall::FindFirst, folderKey)) return 0;
  const Node* folder = Find(folderKey);
  if (!folder || !folder->folder) return Fail(err::kPathNotFound), 0;
  if (Denied(folderKey)) return Fail(err::kAccessDenied), 0;

  // The wanted name is upper-cased, since it is cut from the key.
  const std::u16string wanted = r->key.substr(folderKey.size() + 1);
  Search search;
  // "." and ".." are listed only outside a root and only when they match, so "C:\Dir\*" gives ".",
  // "..", then the children in key order.
  if (!IsRootKey(folderKey)) {
    for (const std::u16string_view dots : {u".", u".."})
      if (WildcardMatch(wanted, dots))
        search.entries.push_back(FindEntry{std::u16string(dots), attr::kDirectory, 0});
  }
  // A plain name is one lookup: tests with thousands of files stay fast.
  const bool plain = wanted.find_first_of(u"*?") == std::u16string::npos;
  const Node* only = plain ? Find(r->key) : nullptr;
  for (const auto& key : plain ? std::vector<std::u16string>{} : Children(folderKey)) {
    const Node& node = nodes_.at(key);
    // The stored name is upper-cased to match the upper-cased pattern; the entry keeps the
    // original casing.
    if (!WildcardMatch(wanted, ToUpper(node.name))) continue;
    search.entries.push_back(FindEntry{node.name, node.folder ? attr::kDirectory | node.attributes
                                                              : node.attributes ? node.attributes : attr::kNormal,
                                       node.folder ? 0 : static_cast<int64_t>(node.data.size())});
  }
  if (only)
    search.entries.push_back(FindEntry{only->name, only->folder ? attr::kDirectory | only->attributes
                                                                : only->attributes ? only->attributes : attr::kNormal,
                                       only->folder ? 0 : static_cast<int64_t>(only->data.size())});
  // No matching entry, including no "." or "..", means file-not-found and no handle.
  if (search.entries.empty()) return Fail(err::kFileNotFound), 0;
  entry = search.entries[0];
  search.next = 1;
  const FindHandle handle = nextHandle_++;
  finds_[handle] = std::move(search);
  return handle;
}

// After the last entry every call fails with kNoMoreFiles.
bool FakeFileSystem::FindNext(FindHandle find, FindEntry& entry) {
  const auto it = finds_.find(find);
  if (it == finds_.end()) return Fail(err::kInvalidHandle);
  Search& search = it->second;
  if (search.next >= search.entries.size()) return Fail(err::kNoMoreFiles);
  entry = search.entries[search.next++];
  return true;
}

// An unknown handle is ignored.
void FakeFileSystem::FindClose(FindHandle find) { finds_.erase(find); }

// Failures injected on either the source key or the target key stop the copy. Copying a file onto
// itself is reported as a sharing violation.
bool FakeFileSystem::Copy(std::u16string_view source, std::u16string_view target, bool failIfExists) {
  Note(u"Copy", source, target);
  const auto from = Resolve(source, kMaxPath, err::kPathNotFound);
  if (!from) return false;
  const auto to = Resolve(target, kMaxPath, err::kPathNotFound);
  if (!to || Failing(FsCall::Copy, from->key) || Failing(FsCall::Copy, to->key)) return false;
  const Node* src = Find(from->key);
  if (!src) return MissingError(from->key);
  if (src->folder || Denied(from->key)) return Fail(err::kAccessDenied);
  if (from->trailingBackslash || to->trailingBackslash) return Fail(err::kInvalidName);
  if (from->key == to->key || !SharingAllows(from->key, file_access::kRead, file_share::kRead))
    return Fail(err::kSharingViolation);
  // The copy takes the source's data and attributes.
  Node copy = *src;
  if (const Node* existing = Find(to->key)) {
    if (failIfExists) return Fail(err::kFileExists);
    if (existing->folder || (existing->attributes & attr::kReadOnly) || Denied(to->key)) return Fail(err::kAccessDenied);
    if (!SharingAllows(to->key, file_access::kWrite, 0)) return Fail(err::kSharingViolation);
    // An existing target keeps its own name casing.
    copy.name = existing->name;
  } else {
    if (!ParentIsFolder(to->key)) return Fail(err::kPathNotFound);
    if (Denied(ParentKey(to->key))) return Fail(err::kAccessDenied);
    copy.name = to->name;
  }
  // A target registered by ShortenCopiesTo loses its last byte, so a 100-byte source gives a
  // 99-byte copy.
  if (shortCopies_.count(to->key) && !copy.data.empty()) copy.data.pop_back();
  nodes_[to->key] = std::move(copy);
  return true;
}

// Error order: missing source, denial, trailing backslash on a file, then open handles. A folder
// with open handles below it gives access-denied; an open file gives a sharing violation.
bool FakeFileSystem::Move(std::u16string_view source, std::u16string_view target) {
  Note(u"Move", source, target);
  const auto from = Resolve(source, kMaxPath, err::kPathNotFound);
  if (!from) return false;
  const auto to = Resolve(target, kMaxPath, err::kPathNotFound);
  if (!to || Failing(FsCall::Move, from->key) || Failing(FsCall::Move, to->key)) return false;
  const Node* src = Find(from->key);
  if (!src) return MissingError(from->key);
  if (Denied(from->key)) return Fail(err::kAccessDenied);
  if (from->trailingBackslash && !src->folder) return Fail(err::kInvalidName);
  if (src->folder ? OpenBelow(from->key) : !SharingAllows(from->key, 0, 0))
    return Fail(src->folder ? err::kAccessDenied : err::kSharingViolation);
  // Same key, so only the casing changes, as in "C:\a.txt" to "C:\A.TXT".
  if (from->key == to->key) {
    nodes_.at(from->key).name = to->name;
    return true;
  }
  // Move never replaces an existing target.
  if (Find(to->key)) return Fail(err::kAlreadyExists);
  if (!ParentIsFolder(to->key)) return Fail(err::kPathNotFound);
  if (Denied(ParentKey(to->key))) return Fail(err::kAccessDenied);
  // Moving a folder into its own subtree is refused.
  if (to->key.starts_with(from->key + u"\\")) return Fail(err::kSharingViolation);
  // Folders cannot move across volumes; files can.
  if (src->folder && VolumeOf(from->key) != VolumeOf(to->key)) return Fail(err::kNotSameDevice);
  MoveTree(from->key, to->key);
  nodes_.at(to->key).name = to->name;
  return true;
}

// Reports the error in the returned result instead of returning false. The result's second field
// is false on every path here. Injected failures are checked on the source key only.
ShellMoveResult FakeFileSystem::ShellMove(std::u16string_view source, std::u16string_view target) {
  Note(u"ShellMove", source, target);
  const auto from = Resolve(source, kMaxPath, err::kPathNotFound);
  const auto to = from ? Resolve(target, kMaxPath, err::kPathNotFound) : std::nullopt;
  // When either path fails to resolve, lastError_ holds the error Resolve set.
  if (!to || Failing(FsCall::ShellMove, from->key)) return {lastError_, false};
  const Node* src = Find(from->key);
  if (!src) return {err::kFileNotFound, false};
  if (Denied(from->key)) return {err::kAccessDenied, false};
  if (src->folder ? OpenBelow(from->key) : !SharingAllows(from->key, 0, 0)) return {err::kSharingViolation, false};
  if (from->key == to->key) return {0x71, false};  // the same file
  if (Denied(ParentKey(to->key))) return {err::kAccessDenied, false};
  // The target's parent folders are created from the raw target text, through Levels, before the
  // move.
  if (!MakeFolders(target.substr(0, target.rfind(u'\\')))) return {lastError_, false};
  const bool replacing = Find(to->key) != nullptr;
  if (!ShellMoveInto(from->key, to->key)) return {lastError_, false};
  // A replaced target keeps its existing name casing; a new one takes the caller's.
  if (!replacing) nodes_.at(to->key).name = to->name;
  return {0, false};
}

// Folders and read-only files are refused with access-denied, and any open handle lacking delete
// sharing blocks the delete.
bool FakeFileSystem::Delete(std::u16string_view path) {
  Note(u"Delete", path);
  const auto r = Resolve(path, kMaxPath, err::kPathNotFound);
  if (!r || Failing(FsCall::Delete, r->key)) return false;
  const Node* node = Find(r->key);
  if (!node) return MissingError(r->key);
  if (node->folder || Denied(r->key) || (node->attributes & attr::kReadOnly)) return Fail(err::kAccessDenied);
  if (r->trailingBackslash) return Fail(err::kInvalidName);
  if (!SharingAllows(r->key, 0, 0)) return Fail(err::kSharingViolation);
  nodes_.erase(r->key);
  return true;
}

// Any existing node at the key, file or folder, gives already-exists.
bool FakeFileSystem::CreateFolder(std::u16string_view path) {
  Note(u"CreateFolder", path);
  const auto r = Resolve(path, kMaxNewFolder, err::kFilenameTooLong);
  if (!r || Failing(FsCall::CreateFolder, r->key)) return false;
  if (Find(r->key)) return Fail(err::kAlreadyExists);
  if (!ParentIsFolder(r->key)) return Fail(err::kPathNotFound);
  if (Denied(ParentKey(r->key))) return Fail(err::kAccessDenied);
  nodes_[r->key] = Node{r->name, true, 0, {}, {}};
  return true;
}

bool FakeFileSystem::RemoveFolder(std::u16string_view path) {
  Note(u"RemoveFolder", path);
  const auto r = Resolve(path, kMaxPath, err::kPathNotFound);
  if (!r || Failing(FsCall::RemoveFolder, r->key)) return false;
  const Node* node = Find(r->key);
  if (!node) return MissingError(r->key);
  if (!node->folder) return Fail(err::kNotADirectory);
  if (Denied(r->key) || (node->attributes & attr::kReadOnly)) return Fail(err::kAccessDenied);
  // A junction goes by itself; what it points to stays.
  if (node->linkTarget.empty() && !Children(r->key).empty()) return Fail(err::kDirNotEmpty);
  nodes_.erase(r->key);
  return true;
}

// Records the key in accessResets and changes nothing else, so a DenyAccess on the key stays in
// force.
AccessReset FakeFileSystem::ResetToInheritedAccess(std::u16string_view path) {
  Note(u"ResetAccess", path);
  const auto r = Resolve(path, kMaxPath, err::kPathNotFound);
  if (!r || Failing(FsCall::ResetAccess, r->key)) return AccessReset::ListNotSet;
  if (!Find(r->key)) return MissingError(r->key), AccessReset::ListNotSet;
  accessResets.push_back(r->key);
  return AccessReset::Done;
}

bool FakeFileSystem::CreatePrivateFolder(std::u16string_view path) {
  if (!CreateFolder(path)) return false;
  // The raw path text is recorded, not the resolved key.
  privateFolders.emplace_back(path);
  return true;
}

bool FakeFileSystem::DeleteAtRestart(std::u16string_view path) {
  Note(u"DeleteAtRestart", path);
  const auto r = Resolve(path, kMaxPath, err::kPathNotFound);
  if (!r || Failing(FsCall::DeleteAtRestart, r->key)) return false;
  if (!Find(r->key)) return MissingError(r->key);
  // Only records the raw path; the node stays until a test removes it.
  restartDeletions.emplace_back(path);
  return true;
}

// Sets one bit per drive root node present, so a "C:" node sets bit 2, value 4. A drive exists
// only once AddFile, AddFolder or MakeFolders has created its root.
uint32_t FakeFileSystem::LogicalDrives() {
  uint32_t drives = 0;
  for (const auto& [key, node] : nodes_)
    if (key.size() == 2 && key[1] == u':' && key[0] >= u'A' && key[0] <= u'Z') drives |= 1u << (key[0] - u'A');
  return drives;
}

// A list stored by SetAllowedAccess wins, including a stored nullopt, which returns nullopt with
// no error set. Otherwise the answer is full control for Local System and Administrators, and
// read-and-execute for Users.
std::optional<std::vector<AllowedAccess>> FakeFileSystem::AllowedAccessOf(std::u16string_view path) {
  Note(u"AllowedAccessOf", path);
  const auto r = Resolve(path, kMaxPath, err::kPathNotFound);
  if (!r) return std::nullopt;
  if (!Find(r->key)) return MissingError(r->key), std::nullopt;
  if (const auto set = allowed_.find(r->key); set != allowed_.end()) return set->second;
  constexpr uint32_t kFullControl = 0x1F01FF, kReadAndExecute = 0x1200A9;
  return std::vector<AllowedAccess>{
      {u"S-1-5-18", kFullControl}, {u"S-1-5-32-544", kFullControl}, {u"S-1-5-32-545", kReadAndExecute}};
}

// True for UNC keys and for drives added with AddNetworkDrive; a path that fails to resolve counts
// as local.
bool FakeFileSystem::OnNetwork(std::u16string_view path) {
  const auto r = Resolve(path, kMaxPath, err::kPathNotFound);
  return r && (r->key.starts_with(u"\\\\") || networkDrives_.contains(r->key.substr(0, 2)));
}

void FakeFileSystem::SetAllowedAccess(std::u16string_view path, std::optional<std::vector<AllowedAccess>> entries) {
  allowed_[Levels(path).back().first] = std::move(entries);
}

void FakeFileSystem::AddNetworkDrive(char16_t letter) {
  networkDrives_.insert(ToUpper(std::u16string{letter, u':'}));
}

// Missing ancestors, root included, become folders; any existing node at the key is replaced, not
// merged.
void FakeFileSystem::AddFile(std::u16string_view path, Bytes bytes, uint32_t attributes) {
  auto levels = Levels(path);
  for (size_t i = 0; i + 1 < levels.size(); ++i)
    if (!Find(levels[i].first)) nodes_[levels[i].first] = Node{levels[i].second, true, 0, {}, {}};
  auto& [key, name] = levels.back();
  nodes_[std::move(key)] = Node{std::move(name), false, attributes, std::move(bytes), {}};
}

void FakeFileSystem::AddFolder(std::u16string_view path) { MakeFolders(path); }

// The junction is a folder node with only the reparse bit; Resolve follows its target key at inner
// levels.
void FakeFileSystem::AddJunction(std::u16string_view path, std::u16string_view target) {
  MakeFolders(path);
  Node& node = nodes_[Levels(path).back().first];
  node.attributes = attr::kReparsePoint;
  node.linkTarget = Levels(target).back().first;
}

void FakeFileSystem::LockFile(std::u16string_view path) {
  // Far above the handles given out, so the engine cannot close this one.
  const FileHandle holder = std::numeric_limits<FileHandle>::max() - lockCount_;
  // Sharing nothing, the holder blocks every other open, copy, delete and file move of the key
  // until it is removed.
  open_[holder] = OpenFile{Levels(path).back().first, file_access::kRead | file_access::kWrite, 0, 0};
  ++lockCount_;
}

// Denial is checked on the node itself for access, and on the parent when creating or moving in.
void FakeFileSystem::DenyAccess(std::u16string_view path) { denied_.insert(Levels(path).back().first); }

void FakeFileSystem::FailCall(FsCall call, std::u16string_view path, uint32_t error) {
  failures_[{call, Levels(path).back().first}] = error;
}

void FakeFileSystem::ShortenCopiesTo(std::u16string_view target) { shortCopies_.insert(Levels(target).back().first); }

// Queries use Levels, so they neither follow junctions nor drop dots.
bool FakeFileSystem::Exists(std::u16string_view path) const { return Find(Levels(path).back().first) != nullptr; }

bool FakeFileSystem::IsFolder(std::u16string_view path) const {
  const Node* node = Find(Levels(path).back().first);
  return node && node->folder;
}

std::optional<Bytes> FakeFileSystem::Contents(std::u16string_view path) const {
  const Node* node = Find(Levels(path).back().first);
  if (!node || node->folder) return std::nullopt;
  return node->data;
}

std::optional<uint32_t> FakeFileSystem::AttributesOf(std::u16string_view path) const {
  const Node* node = Find(Levels(path).back().first);
  if (!node) return std::nullopt;
  // Same attribute rule as GetInfo: directory bit for folders, kNormal for a file with none.
  return node->folder ? attr::kDirectory | node->attributes : node->attributes ? node->attributes : attr::kNormal;
}

// Callable from const methods, so the clock fields it changes must be mutable. The time of day
// wraps at 86400, so 86399.5 plus 1 gives 0.5.
void FakeWaits::Advance(double seconds) const {
  elapsed += seconds;
  timeOfDay += seconds;
  while (timeOfDay >= 86400) timeOfDay -= 86400;
}

// Sleep(1500) records 1500 and moves both clocks on by 1.5 seconds.
void FakeWaits::Sleep(uint32_t milliseconds) {
  sleeps.push_back(milliseconds);
  Advance(milliseconds / 1000.0);
}

double FakeWaits::SecondsSinceMidnight() const {
  // Each read moves time on by tick, so two reads in a row differ by tick.
  Advance(tick);
  return timeOfDay;
}

bool FakeWaits::MutexExists(std::u16string_view name) {
  const auto it = mutexHeldUntil.find(std::u16string(name));
  // A timed entry counts while elapsed is below its end: held until 5.0, it exists at 4.9 but not
  // after Sleep(100) brings elapsed to 5.0.
  return (it != mutexHeldUntil.end() && elapsed < it->second) || Holds(name);
}

// Every call gives a new hold, so a name can be held twice and stays held until both holds are
// dropped.
MutexHold FakeWaits::HoldMutex(std::u16string_view name) {
  held[nextHold_] = name;
  return nextHold_++;
}

// An unknown hold is ignored.
void FakeWaits::DropMutex(MutexHold hold) { held.erase(hold); }

bool FakeWaits::Holds(std::u16string_view name) const {
  for (const auto& [hold, heldName] : held)
    if (heldName == name) return true;
  return false;
}

}  // namespace kvo::fake
