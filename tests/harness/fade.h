#pragma once
// The fade-in as the window's opacity was read, by a poll or a watch.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// Where the climb to 245 starts among `values` (the opacity read, in order; nullopt where the
// property was absent), looking at those from `first` up to `end` (the first 245). Start-up sets
// 35 and activation sets 35 again, so a busy machine may show a step or two of the fade before
// it starts over; and when a tick or two run at once right after that, the poll can miss the
// second 35. So the climb starts at the last 35 or at the one fall (to 55 or less), whichever
// comes later. `fault` says why the values are no such fade: the opacity fell more than once,
// or to more than 55.
struct FadeStart {
  std::size_t index = 0;
  std::string fault;
};
FadeStart FindFadeStart(const std::vector<std::optional<int>>& values, std::size_t first,
                        std::size_t end);

}  // namespace e2e
