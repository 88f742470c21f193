/*
 * Compares two version texts by splitting each into a leading numeric part of digits and dots and
 * a text suffix. The numeric parts become fields, each pair of fields is left-padded with zeros to
 * the same width, and the fields are joined into one digit string, so comparing the strings by
 * length and then by digits orders the versions field by field with no integer overflow. Only a
 * tie in the numbers passes the decision to BySuffix, which ranks alpha and beta suffixes before
 * plain text. CompareVersions also writes the normalised texts back into its arguments.
 */
#include "engine/versions.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace kvo {

namespace {

struct SplitVersion {
  std::u16string numeric;
  std::u16string suffix;
};

SplitVersion Split(std::u16string_view text) {
  SplitVersion v;
  bool suffixStarted = false;
  for (const char16_t c : text) {
    const bool numeric = (c >= u'0' && c <= u'9') || c == u'.';
    if (!suffixStarted && numeric) {
      v.numeric.push_back(c);
      continue;
    }
    v.suffix.push_back(c);
    if (c != u' ') suffixStarted = true;
  }
  return v;
}

using VersionFields = std::vector<std::u16string>;

// Four fields: the first three parts and the last one in the first field
// still empty ("1..7" gives 1 and 7).
VersionFields FourFields(std::u16string_view numeric) {
  VersionFields fields(4);
  const size_t first = numeric.find(u'.');
  fields[0] = TrimSpaces(numeric.substr(0, first));
  // A text starting with a full stop gets "0" as its first field.
  if (fields[0].empty()) fields[0] = u"0";
  const size_t second = numeric.find(u'.', first + 1);
  if (second != std::u16string_view::npos) {
    fields[1] = numeric.substr(first + 1, second - first - 1);
    const size_t third = numeric.find(u'.', second + 1);
    if (third != std::u16string_view::npos) fields[2] = numeric.substr(second + 1, third - second - 1);
  }
  // The last part fills the first still-empty field: "1.2" gives 1, 2 and two empty fields;
  // "1.2.3" gives 1, 2, 3 and one empty field.
  const std::u16string_view last = numeric.substr(numeric.rfind(u'.') + 1);
  for (auto& field : fields)
    if (field.empty()) {
      field = last;
      break;
    }
  return fields;
}

// The fields of both texts. A text of more than four parts is compared part
// by part, so that 1.2.3.4.5 is older than 1.2.3.5 rather than the same.
std::pair<VersionFields, VersionFields> Fields(std::u16string_view first, std::u16string_view second) {
  if (SplitAt(first, u'.').size() <= 4 && SplitAt(second, u'.').size() <= 4) return {FourFields(first), FourFields(second)};
  VersionFields a, b;
  for (const auto part : SplitAt(first, u'.')) a.emplace_back(part);
  for (const auto part : SplitAt(second, u'.')) b.emplace_back(part);
  // The shorter list is padded with empty fields, which the caller's zero padding then turns into
  // zeros.
  a.resize(std::max(a.size(), b.size()));
  b.resize(a.size());
  return {a, b};
}

// The joined digits without leading zeros: the number, exactly, however long.
std::u16string Joined(const VersionFields& fields) {
  std::u16string digits;
  for (const auto& field : fields) digits += field;
  const size_t start = digits.find_first_not_of(u'0');
  return start == std::u16string::npos ? u"0" : digits.substr(start);
}

// Numbers of plain digits without leading zeros: the longer is larger, then
// the digits decide.
int CompareNumbers(const std::u16string& a, const std::u16string& b) {
  // Valid only for digit strings without leading zeros, as Joined produces: a longer string is the
  // larger number.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

std::u16string Lower(std::u16string_view text) {
  std::u16string lower(TrimSpaces(text));
  for (auto& c : lower)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return lower;
}

VersionOrder BySuffix(const std::u16string& first, const std::u16string& second) {
  const std::u16string s1 = Lower(first);
  const std::u16string s2 = Lower(second);
  // Suffixes are compared trimmed and lowered; both empty or equal without regard to case means
  // Same.
  if ((s1.empty() && s2.empty()) || EqualsNoCase(first, second)) return VersionOrder::Same;
  const auto has = [](const std::u16string& s, std::u16string_view word) { return s.find(word) != std::u16string::npos; };
  // Alpha ranks below a plain release and below any beta; beta ranks below a plain release and
  // above any alpha.
  if (s1 == u"alpha" && (s2.empty() || has(s2, u"beta"))) return VersionOrder::Older;
  if (s1 == u"beta") {
    if (has(s2, u"alpha")) return VersionOrder::Newer;
    if (s2.empty()) return VersionOrder::Older;
  }
  if (s2 == u"alpha" && (has(s1, u"beta") || s1.empty())) return VersionOrder::Newer;
  if (s2 == u"beta") {
    if (has(s1, u"alpha")) return VersionOrder::Older;
    if (s1.empty()) return VersionOrder::Newer;
  }
  // Outside the alpha and beta rules, a release with no suffix counts as newer than one with a
  // suffix; two texts are then ordered by their uppercase units.
  if (first.empty()) return VersionOrder::Newer;
  if (second.empty()) return VersionOrder::Older;
  const std::u16string a = ToUpper(first);
  const std::u16string b = ToUpper(second);
  return a > b ? VersionOrder::Newer : a < b ? VersionOrder::Older : VersionOrder::Same;
}

}  // namespace

VersionOrder CompareVersions(std::u16string& first, std::u16string& second,
                             const std::function<void(std::u16string_view)>& writeStep) {
  SplitVersion a = Split(first);
  SplitVersion b = Split(second);
  // Both texts get ".0" when they hold no full stop, so "5" and "5.0" compare the same.
  for (auto* v : {&a, &b})
    if (v->numeric.find(u'.') == std::u16string::npos) v->numeric += u".0";
  // The arguments are rewritten only when splitting changed them, e.g. a text whose spaces moved
  // into the suffix.
  if (a.numeric + a.suffix != first) first = a.numeric + a.suffix;
  if (b.numeric + b.suffix != second) second = b.numeric + b.suffix;

  auto [fa, fb] = Fields(a.numeric, b.numeric);
  // Padding makes width count per field: "1.9" against "1.10" pads 9 to 09, so the joined numbers
  // are 109 and 110 and the first text is Older.
  for (size_t i = 0; i < fa.size(); ++i) {
    const size_t width = std::max(fa[i].size(), fb[i].size());
    fa[i].insert(0, width - fa[i].size(), u'0');
    fb[i].insert(0, width - fb[i].size(), u'0');
  }
  const std::u16string na = Joined(fa);
  const std::u16string nb = Joined(fb);
  if (writeStep) {
    writeStep(u" - Source version compare: " + na + a.suffix);
    writeStep(u" - Target version compare: " + nb + b.suffix);
  }
  // Any difference in the numbers decides outright; suffixes are compared only on a tie.
  if (const int order = CompareNumbers(na, nb); order != 0) return order > 0 ? VersionOrder::Newer : VersionOrder::Older;
  return BySuffix(a.suffix, b.suffix);
}

std::u16string VersionText(const FileVersionInfo& v) {
  return Decimal(v.major) + u"." + Decimal(v.minor) + u"." + Decimal(v.build) + u"." + Decimal(v.revision);
}

}  // namespace kvo
