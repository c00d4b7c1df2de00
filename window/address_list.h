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

  // -1 while the list has no entries. grow() keeps the size within the 32-bit index range.
  std::int32_t upperIndex() const { return static_cast<std::int32_t>(m_entries.size()) - 1; }
  std::size_t size() const { return m_entries.size(); }

  // IndexOutOfRangeError outside 0..upperIndex(). Inline: GO's search reads every entry.
  const std::string& at(std::int32_t index) const {
    checkIndex(index);
    fault(Op::Read, index);
    return m_entries[static_cast<std::size_t>(index)];
  }
  void set(std::int32_t index, const std::string& text);

  // One more entry at the end, holding the empty string; amortised O(1), and the existing
  // entries keep their indices. Throws (list unchanged) when the list can't grow.
  void grow();

  void setFaultHook(FaultHook hook) { m_faultHook = std::move(hook); }

  // Whether entry `index` equals `text`, whose key() is `textKey`: the read of at() and the
  // comparison of equal() in one step. Unequal keys settle most entries without touching their
  // text, which keeps GO's walk over tens of thousands of entries well under a millisecond.
  bool entryEquals(std::int32_t index, const std::string& text, std::uint64_t textKey) const {
    checkIndex(index);
    fault(Op::Read, index);
    const auto i = static_cast<std::size_t>(index);
    return m_keys[i] == textKey && equal(m_entries[i], text);
  }
  static std::uint64_t key(const std::string& text) { return std::hash<std::string>{}(text); }

  // Same length and the same code units. UTF-8 bytes compare equal exactly when the UTF-16
  // code units of the same texts do; nothing is folded, trimmed or normalised.
  static bool equal(const std::string& a, const std::string& b) { return a == b; }

 private:
  void checkIndex(std::int32_t index) const {
    if (index < 0 || index > upperIndex()) throwIndexError();
  }
  [[noreturn]] static void throwIndexError();
  void fault(Op op, std::int32_t index) const {
    if (m_faultHook) m_faultHook(op, index);
  }

  std::vector<std::string> m_entries;
  std::vector<std::uint64_t> m_keys;  // key() of each entry, kept beside it
  FaultHook m_faultHook;
};

}  // namespace vitrel
