#pragma once
// What the program is asked to do when it starts:
//   vitrel [--memory-limit=MIB] [--on-top] [--all-workspaces] [--click-through]
//          [--geometry=[+-]X[+-]Y] [--opacity=N] [ADDRESS]
//
// Parsed before anything else touches the display, so --help, --version and every mistake
// are answered without one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vitrel {

// Where the skin's outline goes, in the X form: each offset from the screen's left or top edge
// (`fromRight`/`fromBottom` false) or from its right or bottom edge, in screen pixels.
struct OutlinePosition {
  int x = 0;
  int y = 0;
  bool fromRight = false;
  bool fromBottom = false;
  friend bool operator==(const OutlinePosition&, const OutlinePosition&) = default;
};

// The text of --geometry: [+-]X[+-]Y, both offsets whole numbers of pixels. nullopt when it is
// anything else (a size, a missing sign, a space).
std::optional<OutlinePosition> ParseOutlinePosition(const std::string& text);

// The levels the opacity buttons reach once the fade is over: 125, 135, ..., 245, 255.
bool IsSteadyOpacityLevel(long level);

struct CommandLine {
  enum class Action {
    Run,      // open the window
    Help,     // print `usage` on standard output, exit 0
    Version,  // print `version` on standard output, exit 0
    Error     // print `error` and `usage` on standard error, exit 2
  };
  Action action = Action::Run;
  // The text for the address box: the argument as given, or the absolute file: address of an
  // existing file it names (also by a relative path). A missing file's absolute path stays as
  // given, and the view reads it as the box's text: as its file: address. Empty: none given.
  std::string address;
  std::optional<std::uint32_t> memoryLimitMiB;
  // The window floating over the others: kept above them, on every workspace, letting clicks
  // through to what lies below but for its logo.
  bool onTop = false;
  bool allWorkspaces = false;
  bool clickThrough = false;
  std::optional<OutlinePosition> geometry;
  std::optional<int> opacity;  // where the fade ends, one of IsSteadyOpacityLevel's
  std::string error;  // one line, without the program's name
  std::string usage;
  std::string version;  // "vitrel X.Y.Z"
};

// `args` as main receives them, the program's name first. Reads the file system only to learn
// whether the address names an existing file.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// Writes what the action asks for and returns the exit status; for Action::Run, nothing and
// nullopt.
std::optional<int> AnswerWithoutWindow(const CommandLine& commandLine);

// The engine's memory limit when none is given: half of the physical memory, at most 3 GiB.
std::uint32_t DefaultMemoryLimitMiB(std::uint64_t physicalMemoryBytes);
// The same for this machine.
std::uint32_t DefaultMemoryLimitMiB();

}  // namespace vitrel
