#include "window/address_list.h"

#include "common/arith.h"
#include "common/errors.h"

namespace vitrel {

void AddressList::create() { m_entries.assign(2, std::string()); }

std::int32_t AddressList::upperIndex() const {
  // grow() keeps the size within the 32-bit index range, so this never narrows a real count.
  return static_cast<std::int32_t>(m_entries.size()) - 1;
}

void AddressList::checkIndex(std::int32_t index) const {
  if (index < 0 || index > upperIndex()) throw IndexOutOfRangeError("sHistory");
}

const std::string& AddressList::at(std::int32_t index) const {
  checkIndex(index);
  fault(Op::Read, index);
  return m_entries[static_cast<std::size_t>(index)];
}

void AddressList::set(std::int32_t index, const std::string& text) {
  checkIndex(index);
  fault(Op::Store, index);
  m_entries[static_cast<std::size_t>(index)] = text;
}

void AddressList::grow() {
  const std::int32_t newUpper = arith::checkedAdd<std::int32_t>(upperIndex(), 1);
  fault(Op::Grow, newUpper);
  m_entries.emplace_back();  // strong guarantee: on bad_alloc the list is as it was
}

}  // namespace vitrel
