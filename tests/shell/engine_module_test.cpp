// The list of the module's libraries that the program loads ahead of it: only bare names are
// taken from it, so a damaged or edited list can't make the program load a file by its path,
// and a library is bound its own symbols first only where the list says so in full.
#include "shell/engine_module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vitrel {
namespace {

using Step = WebEngineModule::LoadStep;

Step Plain(const char* name) { return {name, false, {}}; }

struct LoadOrderCase {
  const char* name;
  const char* text;
  std::vector<Step> expected;
};

const LoadOrderCase kCases[] = {
    {"AsWritten", "libz.so.1\nlibglib-2.0.so.0\n", {Plain("libz.so.1"), Plain("libglib-2.0.so.0")}},
    {"NoNewlineAtTheEnd",
     "libz.so.1\nlibpng16.so.16",
     {Plain("libz.so.1"), Plain("libpng16.so.16")}},
    {"Empty", "", {}},
    {"BlankLinesAndSpaces", "\n  \n\t libz.so.1 \r\n\n", {Plain("libz.so.1")}},
    {"Comments", "# written by the build\nlibz.so.1\n  # indented\n", {Plain("libz.so.1")}},
    {"PathsLeftOut",
     "/tmp/evil.so\n./libz.so.1\nsub/libz.so.1\nlibpng16.so.16\n/tmp/evil.so own-first\n",
     {Plain("libpng16.so.16")}},
    {"DotsLeftOut", ".\n..\nlibz.so.1\n", {Plain("libz.so.1")}},
    {"OwnFirstWithItsImports",
     "libvoice.so.1 own-first new_voice  lexicon_val\tfeat@@V_1\nlibz.so.1\n",
     {{"libvoice.so.1", true, {"new_voice", "lexicon_val", "feat@@V_1"}}, Plain("libz.so.1")}},
    {"OwnFirstWithNoImports", "libdata.so.1 own-first\n", {{"libdata.so.1", true, {}}}},
    // Anything else after the name loads the library the usual way.
    {"ImportThatIsNoSymbolName",
     "libvoice.so.1 own-first new_voice ../x\n",
     {Plain("libvoice.so.1")}},
    {"UnknownWord", "libvoice.so.1 deep new_voice\n", {Plain("libvoice.so.1")}},
};

class LoadOrderTest : public ::testing::TestWithParam<LoadOrderCase> {};

TEST_P(LoadOrderTest, TakesOnlyBareNamesAndSymbols) {
  EXPECT_EQ(WebEngineModule::LoadOrder(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Lists, LoadOrderTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Sanitized builds have a runtime that ends the program on RTLD_DEEPBIND.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

TEST(OwnFirstTest, OnlyWhereMarkedAndNothingOfTheProgramsDefinesAnImport) {
  EXPECT_FALSE(WebEngineModule::OwnFirstBindsAlike(Plain("libvoice.so.1")));
  EXPECT_EQ(WebEngineModule::OwnFirstBindsAlike({"libvoice.so.1", true, {}}), !kSanitized);
  EXPECT_EQ(WebEngineModule::OwnFirstBindsAlike(
                {"libvoice.so.1", true, {"vitrel_test_no_such_symbol", "new_voice"}}),
            !kSanitized);
  // The C library's, and GLib's, in the test's scope as in the program's: bound the usual
  // way, these would come from there.
  EXPECT_FALSE(
      WebEngineModule::OwnFirstBindsAlike({"libvoice.so.1", true, {"new_voice", "malloc"}}));
  EXPECT_FALSE(WebEngineModule::OwnFirstBindsAlike({"libvoice.so.1", true, {"g_strsplit"}}));
}

}  // namespace
}  // namespace vitrel
