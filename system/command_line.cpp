/*
 * Reads the program's arguments into one CommandLine that holds either the settings to run with or
 * an outcome to print, and leaves exiting to the caller. GLib's parser fills local flags and,
 * through callbacks, a Parsed struct; these reach the result only after the whole parse has
 * succeeded. The usage text is made before parsing, so that an error can show it too.
 * AnswerWithoutWindow then takes the result and either prints and gives an exit status, or gives
 * none when the program should run. The default memory limit is worked out separately and is not
 * filled in here.
 */
#include "system/command_line.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#ifndef VITREL_VERSION
#error "VITREL_VERSION is set by the build from the project's version"
#endif

namespace vitrel {

namespace {

// Far above any machine's memory, and low enough that the engine's MiB count stays 32-bit.
constexpr std::uint64_t kLargestMemoryLimitMiB = 1u << 24;  // 16 TiB

// Where the option callbacks leave what they read.
struct Parsed {
  // Each field stays empty until its option is read, which keeps "not given" apart from every real
  // value. A repeated option overwrites the earlier one.
  std::optional<std::uint32_t> memoryLimitMiB;
  std::optional<OutlinePosition> geometry;
  std::optional<int> opacity;
};

// GLib calls this with the option group's user data, the Parsed struct, as `data`. Returning FALSE
// with `error` set ends the parse, and the message becomes the one the user sees.
gboolean onMemoryLimit(const char* optionName, const char* value, gpointer data, GError** error) {
  // Digits only: strtoull would take a sign, spaces and a hexadecimal prefix.
  const std::string text = value ? value : "";
  const bool digits =
      !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return g_ascii_isdigit(c); });
  std::uint64_t mib = 0;
  // Twelve digits fit easily in 64 bits, so the conversion below can't overflow. The length counts
  // leading zeros too.
  bool inRange = digits && text.size() <= 12;
  if (inRange) {
    mib = g_ascii_strtoull(text.c_str(), nullptr, 10);
    inRange = mib >= 1 && mib <= kLargestMemoryLimitMiB;
  }
  if (!inRange) {
    g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                "%s wants a whole number of MiB from 1 to %llu, not \"%s\"", optionName,
                static_cast<unsigned long long>(kLargestMemoryLimitMiB), text.c_str());
    return FALSE;
  }
  // The range check keeps the value at 16777216 or below, so narrowing loses nothing.
  static_cast<Parsed*>(data)->memoryLimitMiB = static_cast<std::uint32_t>(mib);
  return TRUE;
}

gboolean onGeometry(const char* optionName, const char* value, gpointer data, GError** error) {
  const std::string text = value ? value : "";
  const auto position = ParseOutlinePosition(text);
  if (!position) {
    g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                "%s wants [+-]X[+-]Y in pixels (-0-0 is the bottom-right corner), not \"%s\"",
                optionName, text.c_str());
    return FALSE;
  }
  static_cast<Parsed*>(data)->geometry = position;
  return TRUE;
}

gboolean onOpacity(const char* optionName, const char* value, gpointer data, GError** error) {
  const std::string text = value ? value : "";
  // The length limit keeps std::stol from throwing on a huge number; anything that fails here
  // becomes -1, which is no valid level.
  const bool digits = !text.empty() && text.size() <= 3 &&
                      std::all_of(text.begin(), text.end(), [](char c) { return g_ascii_isdigit(c); });
  const long level = digits ? std::stol(text) : -1;
  if (!IsSteadyOpacityLevel(level)) {
    g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                "%s wants one of 125, 135, ..., 245, 255, not \"%s\"", optionName, text.c_str());
    return FALSE;
  }
  static_cast<Parsed*>(data)->opacity = static_cast<int>(level);
  return TRUE;
}

// A launcher passes the path of a page it wants shown; the engine wants an address.
std::optional<std::string> fileAddress(const char* argument) {
  // Anything but an existing regular file, a directory for instance, gives nullopt, and the caller
  // then takes the argument as an address.
  if (!g_file_test(argument, G_FILE_TEST_IS_REGULAR)) return std::nullopt;
  g_autofree gchar* absolute = g_canonicalize_filename(argument, nullptr);
  g_autofree gchar* uri = g_filename_to_uri(absolute, nullptr, nullptr);
  if (uri == nullptr) return std::nullopt;
  return std::string(uri);
}

// Takes over the result built so far, so the usage text in it is still there to print below the
// error.
CommandLine failed(CommandLine result, std::string error) {
  result.action = CommandLine::Action::Error;
  result.error = std::move(error);
  return result;
}

// One signed offset of a geometry at `pos`: a sign, then digits. Advances `pos` past it.
std::optional<std::pair<int, bool>> signedOffset(const std::string& text, std::size_t& pos) {
  if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return std::nullopt;
  // The sign is kept apart from the number because -0 and +0 mean opposite edges, which an int
  // alone could not tell.
  const bool fromFarEdge = text[pos] == '-';
  const std::size_t start = ++pos;
  while (pos < text.size() && g_ascii_isdigit(text[pos])) ++pos;
  // Five digits reach past any screen X can make (32767 pixels a side).
  if (pos == start || pos - start > 5) return std::nullopt;
  return std::pair{std::stoi(text.substr(start, pos - start)), fromFarEdge};
}

}  // namespace

// For "-0-0" the first offset ends at position 2 and the second at 4, the end of the text.
// "+10+20px" stops at 6 of 8 and is refused, as trailing text must not be ignored.
std::optional<OutlinePosition> ParseOutlinePosition(const std::string& text) {
  std::size_t pos = 0;
  const auto x = signedOffset(text, pos);
  if (!x) return std::nullopt;
  const auto y = signedOffset(text, pos);
  if (!y || pos != text.size()) return std::nullopt;
  // Five digits still allow up to 99999, so the range needs its own check.
  if (x->first > 32767 || y->first > 32767) return std::nullopt;
  return OutlinePosition{x->first, y->first, x->second, y->second};
}

// Accepts steps of ten from 125: 135 leaves remainder 0 and passes, 130 leaves 5 and fails.
bool IsSteadyOpacityLevel(long level) {
  return level == 255 || (level >= 125 && level <= 245 && (level - 125) % 10 == 0);
}

// `args` starts with the program's name, as main's argv does; the parser skips that first entry.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine result;
  result.version = std::string("vitrel ") + VITREL_VERSION;

  gboolean help = FALSE;
  gboolean version = FALSE;
  gboolean onTop = FALSE;
  gboolean allWorkspaces = FALSE;
  gboolean clickThrough = FALSE;
  char** addresses = nullptr;
  Parsed parsed;
  // The entries point at the locals above, which the parser writes to, so those must live until
  // the parse is done.
  const GOptionEntry entries[] = {
      {"help", 'h', G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, &help, "Show this help and exit",
       nullptr},
      {"version", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, &version,
       "Show the program's version and exit", nullptr},
      {"memory-limit", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_CALLBACK,
       reinterpret_cast<gpointer>(&onMemoryLimit),
       "End a page's process when it uses more than MIB mebibytes (default: half of the "
       "memory, at most 3072)",
       "MIB"},
      {"on-top", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, &onTop,
       "Keep the window above the others (Ctrl+Shift+T turns it off and on)", nullptr},
      {"all-workspaces", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, &allWorkspaces,
       "Show the window on every workspace", nullptr},
      {"click-through", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, &clickThrough,
       "Let clicks through to the windows below, but for the logo, which brings them back "
       "(as does Ctrl+Shift+D)",
       nullptr},
      {"geometry", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_CALLBACK,
       reinterpret_cast<gpointer>(&onGeometry),
       "Place the skin's outline X pixels from the screen's left (+X) or right (-X) edge and "
       "Y from its top (+Y) or bottom (-Y); -0-0 is the bottom-right corner",
       "[+-]X[+-]Y"},
      {"opacity", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_CALLBACK,
       reinterpret_cast<gpointer>(&onOpacity),
       "End the fade-in at N instead of 245: 125, 135, ..., 245 or 255", "N"},
      // Paths come in the file system's encoding; they are checked as text further down.
      {G_OPTION_REMAINING, 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_FILENAME_ARRAY, &addresses,
       nullptr, "[ADDRESS]"},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };

  g_autoptr(GOptionContext) context = g_option_context_new("- a small see-through web browser");
  // GLib's own --help would print and exit from inside the parser; this one is answered by
  // the caller like every other outcome.
  g_option_context_set_help_enabled(context, FALSE);
  // `&parsed` is what the callbacks receive as `data`. The context takes ownership of the group
  // below and frees it with itself.
  GOptionGroup* group = g_option_group_new(nullptr, nullptr, nullptr, &parsed, nullptr);
  g_option_group_add_entries(group, entries);
  g_option_context_set_main_group(context, group);
  g_option_context_set_summary(context,
                               "Opens ADDRESS (a web address, or the path of a local page) as "
                               "the first page; without one, the blank page.");

  {
    // The usage names the program by the name it goes by, not by the path it was started from.
    if (g_get_prgname() == nullptr) g_set_prgname("vitrel");
    g_autofree gchar* usage = g_option_context_get_help(context, TRUE, nullptr);
    result.usage = usage;
  }

  // The parser takes the arguments apart in place; it works on a copy.
  std::vector<char*> argv;
  std::vector<std::string> copies(args.begin(), args.end());
  // Must come before the pointers are collected: growing `copies` afterwards could move the
  // strings and leave argv dangling.
  if (copies.empty()) copies.emplace_back("vitrel");
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(copies.size());
  char** argvp = argv.data();
  g_autoptr(GError) error = nullptr;
  const bool ok = g_option_context_parse(context, &argc, &argvp, &error);
  // Takes ownership before the first return after the parse, so every path frees the array.
  // `addresses` stays usable as a plain pointer until the function ends.
  g_auto(GStrv) remaining = addresses;
  if (!ok) {
    std::string message = error ? error->message : "the command line could not be read";
    return failed(std::move(result), std::move(message));
  }
  result.memoryLimitMiB = parsed.memoryLimitMiB;
  result.onTop = onTop;
  result.allWorkspaces = allWorkspaces;
  result.clickThrough = clickThrough;
  result.geometry = parsed.geometry;
  result.opacity = parsed.opacity;

  // Help wins over version, and both win over the address checks, so --help with two addresses
  // still shows the help. A bad option value has already returned as an error by then.
  if (help) {
    result.action = CommandLine::Action::Help;
    return result;
  }
  if (version) {
    result.action = CommandLine::Action::Version;
    return result;
  }

  const guint count = addresses ? g_strv_length(addresses) : 0;
  if (count > 1) {
    return failed(std::move(result),
                  "one address at most, not " + std::to_string(count) + " (\"" + addresses[0] +
                      "\", \"" + addresses[1] + "\"" + (count > 2 ? ", ..." : "") + ")");
  }
  if (count == 1) {
    const char* argument = addresses[0];
    // The file test comes first because a path need not be UTF-8: its URI escapes such bytes. Only
    // an argument used as it stands has to be valid text.
    if (auto file = fileAddress(argument)) {
      result.address = *file;
    } else if (!g_utf8_validate(argument, -1, nullptr)) {
      return failed(std::move(result), "the address is not valid UTF-8 text");
    } else {
      result.address = argument;
    }
  }
  return result;
}

// nullopt tells the caller to go on and open the window; a number is the exit status. Requested
// text goes to stdout with 0, an error and the usage to stderr with 2.
std::optional<int> AnswerWithoutWindow(const CommandLine& commandLine) {
  switch (commandLine.action) {
    case CommandLine::Action::Run:
      return std::nullopt;
    case CommandLine::Action::Help:
      std::fputs(commandLine.usage.c_str(), stdout);
      return 0;
    case CommandLine::Action::Version:
      std::printf("%s\n", commandLine.version.c_str());
      return 0;
    case CommandLine::Action::Error:
      std::fprintf(stderr, "vitrel: %s\n%s", commandLine.error.c_str(), commandLine.usage.c_str());
      return 2;
  }
  // Reached only if `action` holds a value outside the cases above; it then counts as an error.
  return 2;
}

std::uint32_t DefaultMemoryLimitMiB(std::uint64_t physicalMemoryBytes) {
  constexpr std::uint64_t kCeilingMiB = 3072;
  // 4 GiB gives 2048 MiB; 16 GiB gives 8192, which the clamp cuts to 3072. Less than 2 MiB would
  // round down to 0 and is raised to 1. The clamp also makes the 32-bit cast lossless.
  const std::uint64_t halfMiB = physicalMemoryBytes / 2 / (1024 * 1024);
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(halfMiB, 1, kCeilingMiB));
}

std::uint32_t DefaultMemoryLimitMiB() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf answers -1 when it can't tell. The largest possible size then stands in for the
  // memory, which the clamp turns into the 3072 MiB ceiling.
  if (pages <= 0 || pageSize <= 0) return DefaultMemoryLimitMiB(~std::uint64_t{0});
  // Both factors are widened before multiplying, since the byte count can exceed a 32-bit long.
  return DefaultMemoryLimitMiB(static_cast<std::uint64_t>(pages) *
                               static_cast<std::uint64_t>(pageSize));
}

}  // namespace vitrel
