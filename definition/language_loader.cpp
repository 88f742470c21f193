/*
 * Reads the language resource embedded in the program, picks the interface language and fills the
 * session's language table with that language's numbered texts. The decoded resource is cut into
 * lines, and the block of ADDLANGUAGE lines at its top is read into records. ChooseLanguage then
 * picks one record, by name or by the system language id, and ReadSeries takes that record's texts
 * from between its series markers. Load ends the run through an error box when the resource is
 * absent, a record has no series, no record exists or the series cannot be read, and it retries
 * once with English when the chosen font is not installed. WriteLanguageDiagnostic copies the
 * decoded resource to a file.
 */
#include "definition/language_loader.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "definition/value_forms.h"
#include "engine/fs/text_codec.h"
#include "engine/fs/numbered_error.h"
#include "engine/fs/text_files.h"
#include "platform/text.h"
#include "startup/command_line.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"

namespace kvo {

namespace {

// Matched without case at the start of a trimmed line; its length is what is cut off before the
// fields are split.
constexpr std::u16string_view kLanguageKey = u"ADDLANGUAGE:";
// Lines with fewer fields are skipped, and fields past the seventh are ignored.
constexpr size_t kLanguageFields = 7;
constexpr std::u16string_view kUnreadable = u"Error: No languages could be found for use.";
constexpr std::u16string_view kNoLanguages = u"Error: No languages could be found for use. This will end.";
constexpr std::u16string_view kWithoutSeries = u"Error: A language translation could not be loaded.";

// Splits at commas, trims each part and drops the empty ones, so "9, ,A" gives "9" and "A", and an
// all-blank field gives an empty list.
std::vector<std::u16string> IdList(std::u16string_view field) {
  std::vector<std::u16string> ids;
  for (const auto part : SplitAt(field, u',')) {
    const auto id = TrimSpaces(part);
    if (!id.empty()) ids.emplace_back(id);
  }
  return ids;
}

// The leading-number rule, as a whole number.
int LeadingInteger(std::u16string_view text) {
  // The double is truncated toward zero and clamped to the int range before the cast, so the
  // conversion stays defined: 3.9 gives 3, -3.9 gives -3 and 1e12 gives 2147483647.
  return static_cast<int>(std::clamp(std::trunc(LeadingNumber(text)), -2147483648.0, 2147483647.0));
}

// The whole list fails on one bad text. Each text may have up to four hex digits, with no sign or
// prefix, so "409" gives 1033, while "0x9" or "12345" gives nullopt.
std::optional<std::vector<int>> HexIds(const std::vector<std::u16string>& texts) {
  std::vector<int> ids;
  for (const auto& text : texts) {
    if (text.size() > 4) return std::nullopt;
    int value = 0;
    for (const char16_t c : text) {
      const int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                        : c >= u'A' && c <= u'F' ? c - u'A' + 10
                        : c >= u'a' && c <= u'f' ? c - u'a' + 10
                                                 : -1;
      if (digit < 0) return std::nullopt;
      // Four digits at most keep the value at or below 0xFFFF, so it cannot overflow.
      value = value * 16 + digit;
    }
    ids.push_back(value);
  }
  return ids;
}

bool Holds(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

struct FontField {
  std::u16string font;
  std::u16string alternative;
};

// Cuts only at the first comma: "Arial, Tahoma" gives font "Arial" and alternative "Tahoma". Text
// after a second comma stays in the alternative, and with no comma the alternative is empty.
FontField SplitFontField(std::u16string_view field) {
  const size_t comma = field.find(u',');
  if (comma == std::u16string_view::npos) return {std::u16string(TrimSpaces(field)), {}};
  return {std::u16string(TrimSpaces(field.substr(0, comma))), std::u16string(TrimSpaces(field.substr(comma + 1)))};
}

// nullopt only when the resource is absent; otherwise the bytes are decoded with the platform's
// code pages.
std::optional<std::u16string> ResourceText(const Platform& platform) {
  const auto bytes = platform.resources.OwnRcData(kLanguageResourceId);
  if (!bytes) return std::nullopt;
  return DecodeTextBuffer(*bytes, platform.codePages).text;
}

// The exit-code table has no code for an unusable language resource; 1 is
// what a setup that cannot read a file it needs ends with.
[[noreturn]] void StopForLanguage(RunContext& ctx, std::u16string_view text) {
  // The box is shown before StopRun, and the function never returns, so callers need no code after
  // the call.
  MessageRequest request;
  request.text = std::u16string(text);
  request.title = u"Error";
  request.icon = MessageIcon::Error;
  ctx.platform.dialogs.ShowMessage(request);
  StopRun(ctx, ExitCode::DefinitionUnreadable);
}

// mayFallBackToEnglish is false on the English retry, which bounds the recursion to one level.
void Load(RunContext& ctx, std::u16string_view name, bool mayFallBackToEnglish) {
  const auto& language = ctx.platform.language;
  const auto text = ResourceText(ctx.platform);
  if (!text) StopForLanguage(ctx, kUnreadable);
  const std::vector<std::u16string> lines = LanguageLines(*text);
  const LanguageRecords read = ReadLanguageRecords(lines);
  // Checked before the empty test, because ReadLanguageRecords returns early with only the records
  // read so far.
  if (read.recordWithoutSeries) StopForLanguage(ctx, kWithoutSeries);
  if (read.records.empty()) StopForLanguage(ctx, kNoLanguages);

  const LanguageChoice choice = ChooseLanguage(read.records, name, language.LanguageId());
  const LanguageRecord& record = read.records[choice.record];
  FontField font = SplitFontField(record.font);
  // A language without a font of its own takes the windows' font.
  if (!font.font.empty() && !language.FontInstalled(font.font)) {
    // An installed alternative simply takes the font's place in the table.
    if (!font.alternative.empty() && language.FontInstalled(font.alternative)) {
      font.font = font.alternative;
    } else if (!EqualsNoCase(font.font, u"SEGOE UI") && !choice.englishInUse && mayFallBackToEnglish) {
      // Once only: a resource without English would choose the same again.
      Load(ctx, u"ENGLISH", false);
      // The retry has already filled the table, so this call must not overwrite it. When no
      // fallback applies, the uninstalled font is kept as it is.
      return;
    }
  }

  // The series is looked up in the same lines that held the records.
  auto entries = ReadSeries(lines, record.series);
  if (!entries) StopForLanguage(ctx, u"Error: Language support for language: " + record.name + u" is corrupted. This will end.");

  LanguageTable& table = ctx.session.LanguageTable;
  table.texts = std::move(*entries);
  table.name = record.name;
  table.font = std::move(font.font);
  table.alternativeFont = std::move(font.alternative);
  table.fontClass = record.fontClass;
  table.charset = record.charset;
  table.series = record.series;
  table.EnglishInUse = choice.englishInUse;
  // The name is also kept outside the table, in the session.
  ctx.session.LanguageName = record.name;
}

}  // namespace

// "A\r\nB" gives only "A", because text after the last LF is dropped.
std::vector<std::u16string> LanguageLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  for (size_t lf = text.find(u'\n'); lf != std::u16string_view::npos; start = lf + 1, lf = text.find(u'\n', start)) {
    std::u16string_view line = text.substr(start, lf - start);
    // Only one trailing CR is removed.
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    lines.emplace_back(line);
  }
  return lines;
}

LanguageRecords ReadLanguageRecords(const std::vector<std::u16string>& lines) {
  LanguageRecords result;
  for (const auto& line : lines) {
    const std::u16string_view trimmed = TrimSpaces(line);
    // Non-language lines before the first record are skipped; after a record, the first one ends
    // the block. Skipped language lines do not end it.
    if (!StartsWithNoCase(trimmed, kLanguageKey)) {
      if (!result.records.empty()) break;
      continue;
    }
    const auto fields = SplitAt(TrimSpaces(trimmed.substr(kLanguageKey.size())), u';');
    if (fields.size() < kLanguageFields) continue;
    LanguageRecord record;
    record.name = TrimSpaces(fields[0]);
    record.primaryIds = IdList(fields[1]);
    if (record.name.empty() || record.primaryIds.empty()) continue;
    record.subIds = IdList(fields[2]);
    record.font = TrimSpaces(fields[3]);
    record.fontClass = LeadingInteger(fields[4]);
    // A blank charset field means 1; any other text goes through the leading-number rule.
    record.charset = TrimSpaces(fields[5]).empty() ? 1 : LeadingInteger(fields[5]);
    record.series = TrimSpaces(fields[6]);
    // Reading stops at once, so later records are not read; Load then ends the run.
    if (record.series.empty()) {
      result.recordWithoutSeries = true;
      return result;
    }
    result.records.push_back(std::move(record));
  }
  return result;
}

LanguageChoice ChooseLanguage(const std::vector<LanguageRecord>& records, std::u16string_view name,
                              uint16_t systemLanguageId) {
  // An empty list gives record 0 with English off.
  if (records.empty()) return {};
  // This is the fallback for every failure below.
  const LanguageChoice first{0, ContainsNoCase(records[0].name, u"ENGLISH")};
  // The low 10 bits are the primary id and the high 6 bits the sub id: 0x0809 gives primary 9 and
  // sub 2.
  const int primary = systemLanguageId & 0x3FF;
  const int sub = systemLanguageId >> 10;

  const std::u16string_view wanted = TrimSpaces(name);
  // The loop keeps the last record of that name. A name with no record falls through to the
  // automatic choice.
  if (!wanted.empty() && !EqualsNoCase(wanted, u"AUTO")) {
    std::optional<size_t> named;
    for (size_t i = 0; i < records.size(); ++i)
      if (EqualsNoCase(records[i].name, wanted)) named = i;
    if (named) {
      // Only the named record's primary ids are parsed. English is in use when its name contains
      // ENGLISH or its primary ids include 9.
      const auto primaries = HexIds(records[*named].primaryIds);
      if (!primaries) return first;
      return {*named, ContainsNoCase(records[*named].name, u"ENGLISH") || Holds(*primaries, 9)};
    }
  }

  std::optional<size_t> chosen;
  bool bySubId = false;
  for (size_t i = 0; i < records.size(); ++i) {
    const auto primaries = HexIds(records[i].primaryIds);
    // A bad primary list in any record returns the first record, even when an earlier record had
    // matched. Sub ids are parsed only for records whose primary id matches.
    if (!primaries) return first;
    if (!Holds(*primaries, primary)) continue;
    const auto subs = HexIds(records[i].subIds);
    if (!subs) return first;
    // Example with system id 0x0809: record A (primary "9", no sub ids) is taken first, then
    // record B (primary "9", sub "2") replaces it and sets bySubId. After that, records with no
    // sub ids cannot replace B, though a later sub-id match can.
    if (subs->empty()) {
      if (!bySubId) chosen = i;
    } else if (Holds(*subs, sub)) {
      chosen = i;
      bySubId = true;
    }
  }
  if (!chosen) return first;
  // Here English is judged only by the system's primary id.
  return {*chosen, primary == 9};
}

std::optional<std::map<int, std::u16string>> ReadSeries(const std::vector<std::u16string>& lines,
                                                        std::u16string_view series) {
  const std::u16string begin = u"[BEGINSERIES:" + std::u16string(series) + u"]";
  const std::u16string end = u"[ENDSERIES:" + std::u16string(series) + u"]";
  // The markers are matched without case anywhere in a line, and the first line holding the begin
  // marker is used.
  auto line = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return ContainsNoCase(l, begin); });
  if (line == lines.end()) return std::nullopt;
  std::map<int, std::u16string> entries;
  for (++line; line != lines.end(); ++line) {
    if (ContainsNoCase(*line, end)) return entries;
    // The search starts at index 1, so a line whose only '=' is its first character, or that has
    // no '=', is skipped.
    if (line->find(u'=', 1) == std::u16string::npos) continue;
    // The key is the leading number of the text before the first '='. With a duplicate number, the
    // later line wins in the map.
    const size_t equals = line->find(u'=');
    entries[LeadingInteger(std::u16string_view(*line).substr(0, equals))] =
        std::u16string(TrimSpaces(std::u16string_view(*line).substr(equals + 1)));
  }
  // Without an end marker the entries read so far are discarded.
  return std::nullopt;
}

void LoadLanguage(RunContext& ctx, std::u16string_view name) { Load(ctx, name, true); }

void WriteLanguageDiagnostic(RunContext& ctx) {
  const auto text = ResourceText(ctx.platform);
  if (!text) return;
  // The trailing backslash is removed so that the join below adds exactly one.
  const std::u16string folder(WithoutTrailingBackslash(ctx.platform.process.CurrentDirectory()));
  // A NumberedError from opening or writing leaves the run going with no file, or a partial one.
  try {
    const ScopedSlot slot(ctx);
    OpenForOutput(ctx, folder + u"\\" + std::u16string(kLanguageDiagnosticName), slot.get(), codepage::kUtf16Le, true);
    WriteText(ctx, slot.get(), *text, codepage::kUtf16Le, false);
  } catch (const NumberedError&) {
  }
}

void LoadConfiguredLanguage(RunContext& ctx) {
  auto& useLanguage = ctx.settings.USELANGUAGE;
  // A forced language overrides the setting and is written back into USELANGUAGE before loading.
  if (const auto forced = ForcedLanguage(ctx.session.CommandLine)) {
    useLanguage = *forced;
    LoadLanguage(ctx, useLanguage);
    return;
  }
  const std::u16string_view named = TrimSpaces(useLanguage);
  // An empty or AUTO setting loads nothing here.
  if (!named.empty() && !EqualsNoCase(named, u"AUTO")) LoadLanguage(ctx, named);
}

}  // namespace kvo
