#include "timing.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace e2e::timing {

namespace {

// Filled by the static initialisers of the test files, whatever their order.
std::vector<std::string>& marked() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

bool mark(const char* suite, const char* name) {
  marked().push_back(std::string(suite) + "." + name);
  return true;
}

bool listIfAsked() {
  if (std::getenv("VITREL_LIST_TIMING") == nullptr) return false;
  for (const auto& name : marked()) std::cout << "timing: " << name << "\n";
  std::cout.flush();
  return true;
}

}  // namespace e2e::timing
