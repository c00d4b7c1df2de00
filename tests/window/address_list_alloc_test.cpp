// AddressList::grow when the allocator itself fails. This executable replaces the global
// operator new, so that the n-th allocation from a chosen moment throws bad_alloc: every
// allocation a grow makes is failed in turn, and each time the list must be as it was.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "window/address_list.h"

namespace {

// Allocations still to succeed before one fails; negative while nothing is to fail.
long g_allocationsBeforeFailure = -1;
long g_allocations = 0;

void* allocate(std::size_t size) {
  ++g_allocations;
  if (g_allocationsBeforeFailure == 0) {
    g_allocationsBeforeFailure = -1;
    throw std::bad_alloc();
  }
  if (g_allocationsBeforeFailure > 0) --g_allocationsBeforeFailure;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace vitrel {
namespace {

// Entries whose text is too long for the string's own small buffer, so that a copy of the
// list would have to allocate for each of them.
std::string text(std::int32_t i) { return "https://example.test/a-long-enough-address/" + std::to_string(i); }

void expectEntries(const AddressList& list, std::int32_t upper) {
  ASSERT_EQ(list.upperIndex(), upper);
  EXPECT_EQ(list.at(0), "");
  EXPECT_EQ(list.at(1), "");
  for (std::int32_t i = 2; i <= upper; ++i) {
    ASSERT_EQ(list.at(i), text(i)) << i;
    ASSERT_TRUE(list.entryEquals(i, text(i), AddressList::key(text(i)))) << i;
  }
}

// For every size up to a few reallocations, the k-th allocation of the next grow fails for
// k = 0, 1, ... until a grow needs no more than k allocations and succeeds.
TEST(AddressListAllocation, AGrowWhoseAllocationFailsLeavesTheListUnchanged) {
  AddressList list;
  list.create();
  int failedGrows = 0;
  for (std::int32_t upper = 1; upper < 70; ++upper) {
    for (long k = 0;; ++k) {
      g_allocationsBeforeFailure = k;
      bool grew = false;
      try {
        list.grow();
        grew = true;
      } catch (const std::bad_alloc&) {
        ++failedGrows;
      }
      const bool failureWasDue = g_allocationsBeforeFailure == -1;
      g_allocationsBeforeFailure = -1;
      if (grew) {
        ASSERT_FALSE(failureWasDue) << "a grow swallowed a failed allocation at " << upper;
        break;
      }
      expectEntries(list, upper);
      if (HasFatalFailure()) return;
    }
    list.set(upper + 1, text(upper + 1));
    expectEntries(list, upper + 1);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(failedGrows, 0) << "no grow allocated anything";
}

// Geometric growth: 69 appends allocate a handful of times, not once each.
TEST(AddressListAllocation, AppendsAllocateOnlyWhenTheCapacityDoubles) {
  AddressList list;
  list.create();
  const long before = g_allocations;
  for (int i = 0; i < 1000; ++i) list.grow();
  EXPECT_LE(g_allocations - before, 2 * 10) << "two vectors, about log2(1000) reallocations each";
  EXPECT_EQ(list.upperIndex(), 1001);
}

}  // namespace
}  // namespace vitrel
