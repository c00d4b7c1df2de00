#pragma once
// sHistory: the addresses entered so far, a growable array of strings with lower index 0.
// Entries are only ever appended; the one overwrite is GO's fallback when the list can't grow.
//
// Indices are 32-bit signed, as the window's index arithmetic is; a default-constructed list has
// no entries (upper index -1) until create() gives it its two empty ones.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vitrel {

class AddressList {
 public:
  // The operations that can be made to fail, and the index each one concerns (for Grow, the
  // index of the entry it would add).
  enum class Op { Read, Store, Grow };
  // Called before each Read, Store and Grow; when it throws, the operation fails with that
  // error and leaves the list as it was. Lets the callers' failure paths run for real.
  using FaultHook = std::function<void(Op op, std::int32_t index)>;

  AddressList() = default;

  // Indices 0 and 1, both the empty string; whatever was there before is dropped.
  void create();

  // -1 while the list has no entries.
  std::int32_t upperIndex() const;
  std::size_t size() const { return m_entries.size(); }

  // IndexOutOfRangeError outside 0..upperIndex().
  const std::string& at(std::int32_t index) const;
  void set(std::int32_t index, const std::string& text);

  // One more entry at the end, holding the empty string; amortised O(1), and the existing
  // entries keep their indices. Throws (list unchanged) when the list can't grow.
  void grow();

  void setFaultHook(FaultHook hook) { m_faultHook = std::move(hook); }

  // Same length and the same code units. UTF-8 bytes compare equal exactly when the UTF-16
  // code units of the same texts do; nothing is folded, trimmed or normalised.
  static bool equal(const std::string& a, const std::string& b) { return a == b; }

 private:
  void checkIndex(std::int32_t index) const;
  void fault(Op op, std::int32_t index) const {
    if (m_faultHook) m_faultHook(op, index);
  }

  std::vector<std::string> m_entries;
  FaultHook m_faultHook;
};

}  // namespace vitrel
