#include "geometry.h"

#include <sstream>

namespace e2e {

std::string describe(const Rect& r) {
  std::ostringstream s;
  s << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
  return s.str();
}

std::string describe(const Point& p) {
  // Appended piece by piece: GCC 12 at -O3 misreads "literal" + std::string&& (an insert at
  // the front) as an overlapping copy and warns under -Wrestrict.
  std::string out = "(";
  out += std::to_string(p.x);
  out += ',';
  out += std::to_string(p.y);
  out += ')';
  return out;
}

}  // namespace e2e
