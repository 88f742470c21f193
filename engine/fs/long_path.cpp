/*
 * Converts paths between the plain form and the "\\?\" forms. Every role form goes through
 * LongPathForm with the layer's two options, and the forms differ only in the target flag and the
 * length from which the prefix is added.
 */
#include "engine/fs/long_path.h"

#include "engine/fs/file_layer.h"


namespace kvo {

namespace {

constexpr std::u16string_view kPrefix = u"\\\\?\\";
constexpr std::u16string_view kUncPrefix = u"\\\\?\\UNC\\";

}  // namespace

std::u16string WithoutLongPathPrefix(std::u16string_view path) {
  // The UNC test comes first because "\\?\UNC\" also starts with "\\?\": "\\?\UNC\srv\s" becomes
  // "\\srv\s".
  if (path.starts_with(kUncPrefix)) return u"\\\\" + std::u16string(path.substr(kUncPrefix.size()));
  if (path.starts_with(kPrefix)) return std::u16string(path.substr(kPrefix.size()));
  return std::u16string(path);
}

std::u16string LongPathForm(std::u16string_view path, bool target, bool option, size_t minimumLength,
                            bool keepTargetPathsShort) {
  if (!option || (target && keepTargetPathsShort)) return WithoutLongPathPrefix(path);
  // A path that already has a prefix is kept as given, so a "\\?\UNC\" form is never prefixed
  // twice; shorter paths stay plain.
  if (path.starts_with(kPrefix) || path.size() < minimumLength) return std::u16string(path);
  // The two leading backslashes are replaced: "\\srv\share" becomes "\\?\UNC\srv\share".
  if (path.starts_with(u"\\\\")) return std::u16string(kUncPrefix) + std::u16string(path.substr(2));
  return std::u16string(kPrefix) + std::u16string(path);
}

std::u16string SourceForm(const FileLayer& layer, std::u16string_view path) {
  const auto& s = layer;
  return LongPathForm(path, false, s.LongPathPrefixes, kLongPathLength, s.KeepTargetPathsShort);
}

std::u16string TargetForm(const FileLayer& layer, std::u16string_view path) {
  const auto& s = layer;
  return LongPathForm(path, true, s.LongPathPrefixes, kLongPathLength, s.KeepTargetPathsShort);
}

std::u16string NewFolderForm(const FileLayer& layer, std::u16string_view path) {
  const auto& s = layer;
  return LongPathForm(path, true, s.LongPathPrefixes, kLongFolderLength, s.KeepTargetPathsShort);
}

// A minimum length of 1 prefixes every non-empty path; an empty path stays empty.
std::u16string PrefixedForm(std::u16string_view path) { return LongPathForm(path, false, true, 1, false); }

bool IsFullPath(std::u16string_view path) {
  const std::u16string plain = WithoutLongPathPrefix(path);
  // A UNC path needs a third character that is not a backslash, so "\\" alone and "\\\x" fail; a
  // drive letter must be an ASCII letter.
  if (plain.starts_with(u"\\\\")) return plain.size() > 2 && plain[2] != u'\\';
  return plain.size() >= 3 && plain[1] == u':' && plain[2] == u'\\' &&
         ((plain[0] >= u'A' && plain[0] <= u'Z') || (plain[0] >= u'a' && plain[0] <= u'z'));
}

}  // namespace kvo
