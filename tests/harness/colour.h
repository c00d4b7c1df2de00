#pragma once
// Colours as the tests compare them: what a page paints, what the screen shows of it through a
// see-through window.
#include <string>

namespace e2e {

struct Rgb {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
std::string describe(const Rgb& c);
// The colour as a page's style sheet writes it: "#rrggbb".
std::string css(const Rgb& c);
// Largest per-channel difference.
int distance(const Rgb& a, const Rgb& b);
// `c` as seen through a window of opacity `alpha` over the black root.
Rgb overBlack(const Rgb& c, int alpha);
// `c` at opacity `alpha` over `behind`, rounded as a compositor's blend rounds.
Rgb blend(const Rgb& c, const Rgb& behind, int alpha);
// `c` as the session's screen shows a window of opacity `alpha` over the black root: see-through
// where a compositor applies the opacity, `c` itself where none does.
Rgb asShown(const Rgb& c, int alpha);

}  // namespace e2e
