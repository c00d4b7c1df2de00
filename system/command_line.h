#pragma once
// What the program is asked to do when it starts: vitrel [--memory-limit=MIB] [ADDRESS].
//
// Parsed before anything else touches the display, so --help, --version and every mistake
// are answered without one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vitrel {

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
