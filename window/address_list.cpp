#include "window/address_list.h"

#include <algorithm>
#include <cstdint>

#include "common/arith.h"
#include "common/errors.h"

namespace vitrel {

void AddressList::create() {
  m_entries.assign(2, std::string());
  m_keys.assign(2, key(std::string()));
}

void AddressList::throwIndexError() { throw IndexOutOfRangeError("sHistory"); }

void AddressList::set(std::int32_t index, const std::string& text) {
  checkIndex(index);
  fault(Op::Store, index);
  m_entries[static_cast<std::size_t>(index)] = text;
  m_keys[static_cast<std::size_t>(index)] = key(text);
}

void AddressList::grow() {
  const std::int32_t newUpper = arith::checkedAdd<std::int32_t>(upperIndex(), 1);
  fault(Op::Grow, newUpper);
  // Room is made for both vectors before either gets its entry, so a failed allocation leaves
  // the list as it was (a bigger capacity of m_keys alone changes nothing anyone sees). The
  // capacity doubles, never grows by one: appends stay amortised O(1).
  if (m_entries.size() == m_entries.capacity() || m_keys.size() == m_keys.capacity()) {
    const std::size_t most = std::size_t{1} + static_cast<std::size_t>(INT32_MAX);  // indices
    const std::size_t capacity = std::min(std::max<std::size_t>(2 * m_entries.size(), 4), most);
    m_keys.reserve(capacity);
    m_entries.reserve(capacity);
  }
  m_entries.emplace_back();
  m_keys.push_back(key(std::string()));
}

}  // namespace vitrel
