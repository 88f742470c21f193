#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "startup/startup.h"
#include "test_support.h"

namespace kvo {
namespace {

using test::EngineFixture;
using test::Utf8Bytes;

// The package's sound over whole runs: which file plays, when it starts
// against the splash and the prerequisites, and that the run's end stops it.
TEST(AudioPlayerTest, PlaysThePackagesSoundInNormalRunsUntilTheRunEnds) {
  constexpr std::string_view kMissingComponent =
      "<PREREQUISITES>\nCUSTOMPREREQUISITE:Widget Runtime\nFILE:C:\\Widget\\widget.dll>=1.0\n/CUSTOMPREREQUISITE\n"
      "</PREREQUISITES>\n";
  struct Case {
    const char16_t* arguments;
    std::string misc;  // lines of the MISCELLANEOUS section
    bool welcome;
    std::string prerequisites;
    std::vector<const char16_t*> files;
    int32_t exitCode;
    std::vector<std::u16string> events;
  };
  const Case cases[] = {
      // Both files: the wave file plays; the wizard, closed, ends the run.
      {u"", "AUDIOPLAY:1\n", false, "", {u"audio.wav", u"audio.mp3"}, 22,
       {u"wave C:\\pkg\\audio.wav", u"stop wave"}},
      {u"", "AUDIOPLAY:1\nAUDIOLOOP:1\n", false, "", {u"audio.mp3"}, 22,
       {u"media C:\\pkg\\audio.mp3 loop", u"stop media"}},
      // Without the splash the sound waits for the prerequisites...
      {u"", "AUDIOPLAY:1\n", false, std::string(kMissingComponent), {u"audio.wav"}, 17, {}},
      // ...with it, it plays from the splash on and stops before the message.
      {u"", "AUDIOPLAY:1\n", true, std::string(kMissingComponent), {u"audio.wav"}, 17,
       {u"wave C:\\pkg\\audio.wav", u"stop wave"}},
      {u"", "AUDIOPLAY:1\n", false, "", {}, 22, {}},
      {u"", "", false, "", {u"audio.wav"}, 22, {}},
      {u"/PASSIVE", "AUDIOPLAY:1\n", true, "", {u"audio.wav"}, 0, {}},
  };
  for (const auto& c : cases) {
    EngineFixture f(c.arguments);
    f.fake.resources.rcData[17] =
        Utf8Bytes(std::string("<PROGRAMINFO>\nNAME:Editor\n</PROGRAMINFO>\n<GUI>\nSHOWWELCOME:") + (c.welcome ? "1" : "0") +
                  "\n</GUI>\n<MISCELLANEOUS>\n" + c.misc + "</MISCELLANEOUS>\n" + c.prerequisites + "<INSTALL>\nreadme.txt <TO> <PROGRAMFOLDER>\n</INSTALL>\n");
    f.fake.resources.rcData[5] = Utf8Bytes("MZ uninstaller");
    f.fake.files.AddFile(u"C:\\pkg\\readme.txt", Utf8Bytes("read me"));
    for (const auto name : c.files) f.fake.files.AddFile(std::u16string(u"C:\\pkg\\") + name, {1});
    const std::string label = ToUtf8(c.arguments) + " " + c.misc + (c.welcome ? "welcome " : "") + c.prerequisites;
    EXPECT_EQ(c.exitCode, RunEngine(f.fake.Get())) << label;
    EXPECT_EQ(c.events, f.fake.audio.events) << label;
  }
}

}  // namespace
}  // namespace kvo
