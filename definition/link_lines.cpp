/*
 * Turns LINKS lines into link items. ParseLinkLine finds tags in a line and cuts the fields
 * between them: the target before <LOCATION>, the location up to <NAME>, the name up to the next
 * tag, and then optional arguments, icon, window state and <NOUAC>. ReadLinkLines replaces
 * ctx.records.links with every line that parses and drops the others without notice.
 */
#include "definition/link_lines.h"

#include <algorithm>

#include "definition/section_lines.h"
#include "definition/tagged_line.h"
#include "platform/text.h"
#include "startup/run_context.h"

namespace kvo {

namespace {

constexpr size_t npos = std::u16string::npos;

// The text after a tag up to the next "<" or the end.
std::u16string UpToTag(const TaggedLine& line, size_t start) {
  return line.Between(start, line.Text().find(u'<', start));
}

// "file.exe,2" keeps the file and takes the index up to the next "<".
void SplitIcon(LinkItem& item) {
  // "shell32.dll, 4" gives file "shell32.dll" and index "4". With no comma, the index set earlier
  // stays.
  const size_t comma = item.IconFile.find(u',');
  if (comma == npos) return;
  const std::u16string rest = item.IconFile.substr(comma + 1);
  item.IconIndex = TrimSpaces(std::u16string_view(rest).substr(0, rest.find(u'<')));
  item.IconFile = TrimSpaces(std::u16string_view(item.IconFile).substr(0, comma));
}

}  // namespace

bool IsWebTarget(std::u16string_view target) {
  return StartsWithNoCase(target, u"HTTP") || StartsWithNoCase(target, u"WWW.");
}

std::optional<LinkItem> ParseLinkLine(std::u16string_view text) {
  const TaggedLine line(text);
  const size_t location = line.Find(u"<LOCATION>");
  // <NAME> counts only after <LOCATION>.
  const size_t name = location == npos ? npos : line.Find(u"<NAME>", location);
  if (name == npos) return std::nullopt;

  LinkItem item;
  item.Target = line.Between(0, location);
  // The offsets are the tag lengths: 10 for <LOCATION>, 6 for <NAME>, 11 for <ARGUMENTS>, 13 for
  // <WINDOWSTATE> and 6 for <ICON>.
  item.Location = line.Between(location + 10, name);
  item.Name = UpToTag(line, name + 6);
  // A file target is its own icon at index 0; a web target keeps an empty icon unless <ICON> gives
  // one.
  if (!IsWebTarget(item.Target)) {
    item.IconFile = item.Target;
    item.IconIndex = u"0";
  }
  item.NoUac = line.Find(u"<NOUAC>") != npos;

  const size_t icon = line.Find(u"<ICON>");
  const size_t state = line.Find(u"<WINDOWSTATE>");
  if (const size_t arguments = line.Find(u"<ARGUMENTS>"); arguments != npos) {
    const size_t start = arguments + 11;
    size_t end = npos;
    // The arguments end at the earliest of these three tags after them, or at the end of the line.
    for (const size_t tag : {line.Find(u"<NOUAC>", start), line.Find(u"<ICON>", start), line.Find(u"<WINDOWSTATE>", start)})
      end = std::min(end, tag);
    item.Arguments = line.Between(start, end);
  }
  // The icon text runs to <WINDOWSTATE> when that tag follows it, and otherwise to the end of the
  // line.
  if (icon != npos) item.IconFile = line.Between(icon + 6, state != npos && state > icon ? state : npos);
  SplitIcon(item);
  if (state != npos) {
    const std::u16string mode = ToUpper(UpToTag(line, state + 13));
    // Any value other than MAX or MIN keeps the default "5".
    if (mode.starts_with(u"MAX")) item.ShowCommand = u"3";
    else if (mode.starts_with(u"MIN")) item.ShowCommand = u"7";
  }
  return item;
}

void ReadLinkLines(RunContext& ctx) {
  auto& links = ctx.records.links;
  // Clearing first makes a second read replace the items rather than add to them.
  links.clear();
  for (const std::u16string_view line : SectionLinesToRead(ctx, Section::Links))
    if (auto item = ParseLinkLine(line)) links.push_back(std::move(*item));
}

}  // namespace kvo
