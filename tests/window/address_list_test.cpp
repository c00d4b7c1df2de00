/*
 * Checks AddressList on its own, without a window around it. A list has no entries until create()
 * gives it the empty entries 0 and 1; grow() then appends one empty entry, which a following set()
 * fills, so the tests call them in that order. A fault hook, which receives the operation and its
 * index, serves both to record what the list does and to make an operation fail by throwing. The
 * static equal() is tested separately on pairs of texts, in both argument orders.
 */
#include "window/address_list.h"

#include <gtest/gtest.h>

#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "common/errors.h"

namespace vitrel {
namespace {

// The upper index is -1 before create(), so even index 0 is out of range, for reading and storing
// alike.
TEST(AddressList, HasNoEntriesUntilCreated) {
  AddressList list;
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(list.upperIndex(), -1);
  EXPECT_THROW(list.at(0), IndexOutOfRangeError);
  EXPECT_THROW(list.set(0, "abc"), IndexOutOfRangeError);
}

TEST(AddressList, CreateGivesIndicesZeroAndOneEmpty) {
  AddressList list;
  list.create();
  ASSERT_EQ(list.upperIndex(), 1);
  EXPECT_EQ(list.at(0), "");
  EXPECT_EQ(list.at(1), "");
  EXPECT_THROW(list.at(2), IndexOutOfRangeError);
  EXPECT_THROW(list.at(-1), IndexOutOfRangeError);
  // Storing one past the end throws instead of extending the list, so a new index needs grow()
  // before set().
  EXPECT_THROW(list.set(2, "abc"), IndexOutOfRangeError);
}

TEST(AddressList, CreateDropsEarlierEntries) {
  AddressList list;
  list.create();
  list.grow();
  list.set(2, "abc");
  list.create();
  ASSERT_EQ(list.upperIndex(), 1);
  EXPECT_EQ(list.at(0), "");
  EXPECT_EQ(list.at(1), "");
}

TEST(AddressList, GrowingAddsAnEmptyEntryAndKeepsTheOthersInPlace) {
  AddressList list;
  list.create();
  list.set(1, "one");
  list.grow();
  ASSERT_EQ(list.upperIndex(), 2);
  EXPECT_EQ(list.at(0), "");
  EXPECT_EQ(list.at(1), "one");
  EXPECT_EQ(list.at(2), "");
}

TEST(AddressList, ManyAppendsKeepEveryEntryAtItsIndex) {
  AddressList list;
  list.create();
  // Well past 32767, so an index squeezed into 16 bits on its way would miss its entry.
  constexpr std::int32_t kUpper = 100000;
  for (std::int32_t i = 2; i <= kUpper; ++i) {
    list.grow();
    list.set(i, std::to_string(i));
  }
  ASSERT_EQ(list.upperIndex(), kUpper);
  // ASSERT ends the test at the first wrong entry; EXPECT could print up to 99999 failures.
  for (std::int32_t i = 2; i <= kUpper; ++i) ASSERT_EQ(list.at(i), std::to_string(i)) << i;
}

struct Seen {
  AddressList::Op op;
  std::int32_t index;
  friend bool operator==(const Seen&, const Seen&) = default;
};

TEST(AddressList, TheFaultHookSeesEachOperationWithItsIndex) {
  AddressList list;
  list.create();
  std::vector<Seen> seen;
  // Installed after create(), so that just the three calls below can reach seen.
  list.setFaultHook([&](AddressList::Op op, std::int32_t index) { seen.push_back({op, index}); });
  list.grow();
  list.set(2, "abc");
  (void)list.at(1);
  // Grow is reported with the index the new entry gets: the upper index was 1, so 2.
  const std::vector<Seen> expected = {
      {AddressList::Op::Grow, 2}, {AddressList::Op::Store, 2}, {AddressList::Op::Read, 1}};
  EXPECT_EQ(seen, expected);
}

TEST(AddressList, AnOperationTheHookFailsLeavesTheListAsItWas) {
  AddressList list;
  list.create();
  list.set(1, "kept");
  list.setFaultHook([](AddressList::Op, std::int32_t) { throw std::bad_alloc(); });

  EXPECT_THROW(list.grow(), std::bad_alloc);
  EXPECT_THROW(list.set(1, "lost"), std::bad_alloc);
  EXPECT_THROW(list.at(1), std::bad_alloc);

  // Without this the at(1) below would throw from the hook itself.
  list.setFaultHook(nullptr);
  ASSERT_EQ(list.upperIndex(), 1);
  EXPECT_EQ(list.at(1), "kept");
}

TEST(AddressList, TheFaultHookSurvivesCreate) {
  AddressList list;
  list.setFaultHook([](AddressList::Op op, std::int32_t) {
    if (op == AddressList::Op::Grow) throw std::bad_alloc();
  });
  list.create();
  EXPECT_THROW(list.grow(), std::bad_alloc);
  EXPECT_EQ(list.upperIndex(), 1);
}

struct EqualityCase {
  const char* name;
  std::string a;
  std::string b;
  bool equal;
};
void PrintTo(const EqualityCase& c, std::ostream* os) { *os << c.name; }

class AddressEquality : public ::testing::TestWithParam<EqualityCase> {};

TEST_P(AddressEquality, ComparesCodeUnitForCodeUnit) {
  const EqualityCase& c = GetParam();
  EXPECT_EQ(AddressList::equal(c.a, c.b), c.equal);
  EXPECT_EQ(AddressList::equal(c.b, c.a), c.equal);
}

// The length 3 in the embedded_nul row keeps the bytes after the NUL. Built from the literal alone
// the string would stop at "a" and equal the other side.
INSTANTIATE_TEST_SUITE_P(
    Texts, AddressEquality,
    ::testing::Values(EqualityCase{"same", "abc", "abc", true},
                      EqualityCase{"both_empty", "", "", true},
                      EqualityCase{"case_matters", "abc", "ABC", false},
                      EqualityCase{"trailing_space_counts", "abc", "abc ", false},
                      EqualityCase{"leading_space_counts", " abc", "abc", false},
                      EqualityCase{"prefix", "abc", "ab", false},
                      EqualityCase{"space_is_not_empty", " ", "", false},
                      // U+00E9 against e + U+0301: the same letter on screen, other code units.
                      EqualityCase{"no_normalisation", "caf\xC3\xA9", "cafe\xCC\x81", false},
                      EqualityCase{"same_non_ascii", "\xC5\xBEuto", "\xC5\xBEuto", true},
                      EqualityCase{"embedded_nul", std::string("a\0b", 3), "a", false}),
    [](const ::testing::TestParamInfo<EqualityCase>& row) { return row.param.name; });

}  // namespace
}  // namespace vitrel
