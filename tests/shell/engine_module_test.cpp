// The list of the module's libraries that the program loads ahead of it: only bare names are
// taken from it, so a damaged or edited list can't make the program load a file by its path.
#include "shell/engine_module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vitrel {
namespace {

struct LoadOrderCase {
  const char* name;
  const char* text;
  std::vector<std::string> expected;
};

const LoadOrderCase kCases[] = {
    {"AsWritten", "libz.so.1\nlibglib-2.0.so.0\n", {"libz.so.1", "libglib-2.0.so.0"}},
    {"NoNewlineAtTheEnd", "libz.so.1\nlibpng16.so.16", {"libz.so.1", "libpng16.so.16"}},
    {"Empty", "", {}},
    {"BlankLinesAndSpaces", "\n  \n\t libz.so.1 \r\n\n", {"libz.so.1"}},
    {"Comments", "# written by the build\nlibz.so.1\n  # indented\n", {"libz.so.1"}},
    {"PathsLeftOut",
     "/tmp/evil.so\n./libz.so.1\nsub/libz.so.1\nlibpng16.so.16\n",
     {"libpng16.so.16"}},
    {"DotsLeftOut", ".\n..\nlibz.so.1\n", {"libz.so.1"}},
};

class LoadOrderTest : public ::testing::TestWithParam<LoadOrderCase> {};

TEST_P(LoadOrderTest, TakesOnlyBareNames) {
  EXPECT_EQ(WebEngineModule::LoadOrder(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Lists, LoadOrderTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vitrel
