// The setup definition: its kept lines, numbered from 1 with 16-bit numbers,
// the index of its sections and the UPGRADEFILES lines kept apart.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvo {

// In the order in which each line is tested for markers.
enum class Section {
  PublisherInfo,
  ProgramInfo,
  Gui,
  UpgradeFiles,
  Install,
  Links,
  Registry,
  UninstallFiles,
  UninstallRegistry,
  Disclaimer,
  Miscellaneous,
  RunPrograms,
  UninstallRunPrograms,
  Prerequisites,
  MsgOnStartup,
  MsgOnFolderChange,
  MsgOnSuccessEnd,
};
inline constexpr size_t kSectionCount = 17;

struct SectionMarkers {
  Section section;
  std::u16string_view opening;
  std::u16string_view closing;
};
extern const std::array<SectionMarkers, kSectionCount> kSectionMarkers;

// Line numbers of the opening and closing markers; 0 when a marker is missing.
// The section's lines lie strictly between them.
struct DefinitionSection {
  int16_t start = 0;
  int16_t end = 0;
};

inline constexpr int kMaxUpgradeFileLines = 999;
inline constexpr int kMaxDefinitionLines = 32767;

struct SetupDefinition {
  std::vector<std::u16string> lines;  // line n is lines[n - 1]
  int TextEncoding = 0;
  std::array<DefinitionSection, kSectionCount> sections{};
  std::vector<std::u16string> upgradeFileLines;  // index n is upgradeFileLines[n - 1]
  int16_t upgradeFileCount = 0;  // counted lines; may exceed the 999 stored

  int16_t LineCount() const { return static_cast<int16_t>(lines.size()); }
  // Line `number` (1-based); empty text outside 1..LineCount.
  std::u16string_view Line(int number) const;
  const DefinitionSection& SectionOf(Section s) const { return sections[static_cast<size_t>(s)]; }
};

}  // namespace kvo
