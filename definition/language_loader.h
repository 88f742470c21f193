// The language resource: its language lines and text series, the choice of
// the interface language and the loading of its table.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvo {

struct RunContext;

inline constexpr int kLanguageResourceId = 20;
inline constexpr std::u16string_view kLanguageDiagnosticName = u"KVOSetup-SetupTranslations.txt";

// One "ADDLANGUAGE:" line: name; primary ids; sub ids; font; font class;
// charset; series. Ids are hexadecimal texts; an empty sub-id list means any.
struct LanguageRecord {
  std::u16string name;
  std::vector<std::u16string> primaryIds;
  std::vector<std::u16string> subIds;
  std::u16string font;  // "font" or "font,alternative"
  int fontClass = 0;
  int charset = 1;
  std::u16string series;
};

// The resource's lines: cut at each LF, a CR before it dropped; text after
// the last LF is not a line.
std::vector<std::u16string> LanguageLines(std::u16string_view text);

struct LanguageRecords {
  std::vector<LanguageRecord> records;
  // A language line named no series; the resource cannot be used.
  bool recordWithoutSeries = false;
};

// The block of language lines at the top. A language line with fewer than
// seven fields, or without a name or primary ids, is passed over; the first
// other line after a record ends the block.
LanguageRecords ReadLanguageRecords(const std::vector<std::u16string>& lines);

struct LanguageChoice {
  size_t record = 0;
  bool englishInUse = false;
};

// The record for `name` (the last of that name), or, for an empty name,
// "AUTO" or a name no record has, the automatic choice by the system's
// language id: a matching sub id wins over a record for any sub id; no match
// is the first record. An id that is not hexadecimal makes the choice fail:
// the first record then.
LanguageChoice ChooseLanguage(const std::vector<LanguageRecord>& records, std::u16string_view name,
                              uint16_t systemLanguageId);

// The entries of `series`: "number = text" lines between its begin and end
// markers, both trimmed. nullopt when a marker is missing.
std::optional<std::map<int, std::u16string>> ReadSeries(const std::vector<std::u16string>& lines,
                                                        std::u16string_view series);

// Fills the session's LanguageTable and LanguageName for `name` (empty or
// "AUTO": the automatic choice). A language whose font cannot be shown is
// replaced by English, once. A resource that cannot be used is told in the
// system's error box, in every run mode, and ends the run with exit code 1.
void LoadLanguage(RunContext& ctx, std::u16string_view name);

// "/LANGDIAG": the decoded resource, unchanged, into the working directory,
// UTF-16 little-endian with mark. Failures are ignored.
void WriteLanguageDiagnostic(RunContext& ctx);

// After the settings' first pass: a language forced on the command line (it
// also becomes USELANGUAGE), else USELANGUAGE when it names one.
void LoadConfiguredLanguage(RunContext& ctx);

}  // namespace kvo
