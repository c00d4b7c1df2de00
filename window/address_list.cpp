#include "window/address_list.h"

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
  // Strong guarantee: on bad_alloc the list is as it was.
  m_keys.reserve(m_keys.size() + 1);
  m_entries.emplace_back();
  m_keys.push_back(key(std::string()));
}

}  // namespace vitrel
