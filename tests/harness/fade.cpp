/*
 * Compares each reading with its direct predecessor to find where the last climb begins and
 * whether the readings fit one restart.
 */
#include "fade.h"

namespace e2e {

FadeStart FindFadeStart(const std::vector<std::optional<int>>& values, std::size_t first,
                        std::size_t end) {
  FadeStart start{first, ""};
  int falls = 0;
  for (std::size_t i = first + 1; i <= end && i < values.size(); ++i) {
    const auto& v = values[i];
    const auto& previous = values[i - 1];
    if (!v) continue;
    // 35, 60, 35, 80 has one fall, which puts the start at index 2.
    if (previous && *v < *previous) {
      ++falls;
      if (*v > 55 && start.fault.empty())
        start.fault = "fell from " + std::to_string(*previous) + " to " + std::to_string(*v);
      start.index = i;
    } else if (*v == 35) {
      start.index = i;
    }
  }
  if (falls > 1 && start.fault.empty())
    start.fault = "fell " + std::to_string(falls) + " times on the way up";
  return start;
}

}  // namespace e2e
