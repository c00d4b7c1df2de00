// Runs a fuzz target once on each file named on the command line (or each file in each folder
// named), as libFuzzer does for a crash it reproduces, and reports how many inputs ran.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void runFile(const std::filesystem::path& path, int& count) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  ++count;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      for (const auto& entry : std::filesystem::directory_iterator(p))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
          runFile(entry.path(), count);
    } else if (std::filesystem::exists(p)) {
      runFile(p, count);
    }
  }
  // The empty input is always one of the cases.
  LLVMFuzzerTestOneInput(nullptr, 0);
  std::printf("%d inputs ran\n", count + 1);
  return 0;
}
