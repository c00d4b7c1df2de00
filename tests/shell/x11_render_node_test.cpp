// The render node the web processes are told, from what the X server offers: a node only where
// DRI3 hands out a device, "none" only where no client of the server can reach a GPU, and no
// answer where the GL driver alone knows.
#include "shell/x11_render_node.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vitrel {
namespace {

// nullptr: no node from DRI3, or no answer.
struct NodeCase {
  const char* name;
  const char* dri3RenderNode;
  bool dri2;
  bool vendorGlx;
  bool softwareForced;
  const char* expected;
};

const NodeCase kCases[] = {
    {"Dri3Device", "/dev/dri/renderD128", false, false, false, "/dev/dri/renderD128"},
    {"Dri3WinsOverDri2", "/dev/dri/renderD129", true, false, false, "/dev/dri/renderD129"},
    {"Dri2Only", nullptr, true, false, false, nullptr},
    {"VendorGlx", nullptr, false, true, false, nullptr},
    {"NothingButTheCpu", nullptr, false, false, false, "none"},
    {"SoftwareChosenOverDri3", "/dev/dri/renderD128", false, false, true, "none"},
    {"SoftwareChosenOverVendorGlx", nullptr, false, true, true, "none"},
};

std::optional<std::string> Maybe(const char* text) {
  return text ? std::optional<std::string>(text) : std::nullopt;
}

class RenderNodeTest : public ::testing::TestWithParam<NodeCase> {};

TEST_P(RenderNodeTest, FromWhatTheServerOffers) {
  const NodeCase& c = GetParam();
  ServerGraphics server;
  server.dri3RenderNode = Maybe(c.dri3RenderNode);
  server.dri2 = c.dri2;
  server.vendorGlx = c.vendorGlx;
  server.softwareForced = c.softwareForced;
  EXPECT_EQ(RenderNodeFor(server), Maybe(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Servers, RenderNodeTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(RenderNode, EnvironmentFlagsReadAsMesaReadsThem) {
  for (const char* yes : {"1", "true", "TRUE", "Yes", "y"}) EXPECT_TRUE(EnvironmentFlagSet(yes)) << yes;
  for (const char* no : {"0", "false", "no", "", "2", "on"}) EXPECT_FALSE(EnvironmentFlagSet(no)) << no;
  EXPECT_FALSE(EnvironmentFlagSet(nullptr));
}

TEST(RenderNode, NoServerNoAnswer) {
  // A display number no server listens on, and a name that is no display at all.
  EXPECT_EQ(AskServerGraphics(":65000"), std::nullopt);
  EXPECT_EQ(AskServerGraphics("not a display"), std::nullopt);
}

}  // namespace
}  // namespace vitrel
