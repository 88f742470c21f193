/*
 * Checks ParseLinkLine, which splits a link line at its tags into a LinkItem. A table of lines is
 * checked against the fields each should give, then three lines that must yield no item.
 */
#include "definition/link_lines.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace kvo {
namespace {

TEST(LinkLinesTest, Fields) {
  struct Case {
    std::u16string_view line;
    LinkItem want;
  };
  // Tags match in any case, and spaces around them are trimmed. With no icon, the target serves as
  // icon file at index 0, but the web address gets neither. Window state is 5 by default and for
  // an unknown word, 7 for Minimized and 3 for max. The last field is true in each row that
  // contains <NOUAC>.
  const Case cases[] = {
      {u"C:\\Ed\\ed.exe <LOCATION> PROGRAMSALL\\Tools <NAME> Editor",
       {u"C:\\Ed\\ed.exe", u"PROGRAMSALL\\Tools", u"Editor", u"", u"C:\\Ed\\ed.exe", u"0", u"5", false}},
      {u"www.example.com<location>DESKTOPUSER<name>Home page",
       {u"www.example.com", u"DESKTOPUSER", u"Home page", u"", u"", u"", u"5", false}},
      {u"C:\\Ed\\ed.exe<LOCATION>DESKTOPALL<NAME>Ed<ARGUMENTS>/a <b> /c<NOUAC><ICON>C:\\Ed\\ed.ico,3<WINDOWSTATE>Minimized",
       {u"C:\\Ed\\ed.exe", u"DESKTOPALL", u"Ed", u"/a <b> /c", u"C:\\Ed\\ed.ico", u"3", u"7", true}},
      // "<NOUAC>" after "<ICON>" becomes part of the icon text.
      {u"C:\\a.exe<LOCATION>X<NAME>A<ICON>i.ico<NOUAC>",
       {u"C:\\a.exe", u"X", u"A", u"", u"i.ico<NOUAC>", u"0", u"5", true}},
      // The default icon is split at a comma too.
      {u"C:\\a,b.exe<LOCATION>X<NAME>A<WINDOWSTATE>max",
       {u"C:\\a,b.exe", u"X", u"A", u"", u"C:\\a", u"b.exe", u"3", false}},
      {u"C:\\a.exe<LOCATION>X<NAME>A<WINDOWSTATE>sideways",
       {u"C:\\a.exe", u"X", u"A", u"", u"C:\\a.exe", u"0", u"5", false}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto item = ParseLinkLine(cases[i].line);
    ASSERT_TRUE(item) << "case " << i;
    EXPECT_EQ(cases[i].want, *item) << "case " << i << ": " << ToUtf8(item->IconFile) << " / " << ToUtf8(item->IconIndex);
  }
  // Tag order matters: a name tag before the location tag gives no item, as do a line with no name
  // tag and an empty line.
  EXPECT_EQ(std::nullopt, ParseLinkLine(u"C:\\a.exe<NAME>A<LOCATION>X"));
  EXPECT_EQ(std::nullopt, ParseLinkLine(u"C:\\a.exe<LOCATION>X"));
  EXPECT_EQ(std::nullopt, ParseLinkLine(u""));
}

}  // namespace
}  // namespace kvo
