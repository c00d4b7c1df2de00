// The address box with a full address list: 32,767 recorded addresses in sHistory and in the
// dropdown of the real window (real widgets, real web view), then the time of one more GO, of
// appending one more entry to the dropdown, and of opening the dropdown until it has drawn.
//
// Goals: GO <= 1 ms, append <= 1 ms, open <= 0.1 s, 100,000 appends to a new sHistory
// <= 50 ms in all. Needs an X display (DISPLAY); all addresses are about:blank with a
// fragment, so nothing goes to the network.
//
// The list is filled through the calls GO itself makes for a new address (grow sHistory, store
// the text, append it to the dropdown); running GO 32,767 times would add nothing but its
// quadratic search to the fill.
#include <gdk/gdk.h>
#include <gtkmm/main.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "shell/form1_window.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the main loop until `done` holds or `limitMs` has passed; false on the time limit.
bool iterateUntil(const std::function<bool()>& done, double limitMs) {
  const auto start = Clock::now();
  while (!done()) {
    if (msSince(start) > limitMs) return false;
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

// Lets pending work (redraws, engine replies) run for a while.
void settle(double ms) {
  const auto start = Clock::now();
  while (msSince(start) < ms) g_main_context_iteration(nullptr, FALSE);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string address(int n) { return "about:blank#address-" + std::to_string(n); }

// 100,000 appends to a new sHistory, as GO records them (grow, then store the text): the
// whole run, not one append, so that a list growing by one entry at a time shows.
double msFor100000Appends() {
  const auto start = Clock::now();
  vitrel::AddressList list;
  list.create();
  for (int i = 0; i < 100000; ++i) {
    list.grow();
    list.set(list.upperIndex(), address(i));
  }
  return msSince(start);
}

}  // namespace

int main() {
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr,
                 "bench_address_list: cannot open the X display %s; it measures the real "
                 "window and needs one (e.g. Xvfb :99 & DISPLAY=:99)\n",
                 display ? display : "(DISPLAY is not set)");
    return 1;
  }
  Gtk::Main::init_gtkmm_internals();

  vitrel::Form1Window window;
  window.Load();
  if (!iterateUntil([&] { return window.get_mapped() && window.webView().view() != nullptr; },
                    10000)) {
    std::fprintf(stderr, "bench_address_list: the window or its web view did not appear\n");
    return 1;
  }
  window.form().Form_Activate();  // the first navigation, in case no window manager activated us
  settle(500);

  constexpr int kRecorded = 32767;
  vitrel::AddressList& sHistory = window.form().sHistory();
  const auto fillStart = Clock::now();
  for (int i = 0; i < kRecorded; ++i) {
    sHistory.grow();
    sHistory.set(sHistory.upperIndex(), address(i));
    window.AppendAddressItem(address(i));
  }
  std::printf("filled %d addresses in %.0f ms (sHistory upper index %d, dropdown %d entries)\n",
              kRecorded, msSince(fillStart), sHistory.upperIndex(),
              window.addressBox().dropdown().size());
  settle(200);

  constexpr int kRuns = 9;
  int next = kRecorded;
  Gtk::Entry& entry = window.addressBox().entry();

  // GO with a new address: the whole list is searched, the address recorded, the view sent.
  std::vector<double> go;
  for (int run = 0; run < kRuns; ++run) {
    entry.set_text(address(next++));
    const auto start = Clock::now();
    window.form().Image3_Click();
    go.push_back(msSince(start));
    settle(50);
  }
  // GO with the last recorded address: the search runs to the end and finds it.
  std::vector<double> goKnown;
  for (int run = 0; run < kRuns; ++run) {
    entry.set_text(address(next - 1));
    const auto start = Clock::now();
    window.form().Image3_Click();
    goKnown.push_back(msSince(start));
    settle(50);
  }

  // The platform's share of a GO: the web view's Navigate2 and the caption.
  std::vector<double> navigate;
  std::vector<double> caption;
  for (int run = 0; run < kRuns; ++run) {
    auto start = Clock::now();
    window.webView().Navigate2(address(next - 1));
    navigate.push_back(msSince(start));
    start = Clock::now();
    window.SetProgressCaption("0 %");
    caption.push_back(msSince(start));
    settle(50);
  }

  std::vector<double> append;
  for (int run = 0; run < kRuns; ++run) {
    const std::string text = address(next++);
    const auto start = Clock::now();
    window.AppendAddressItem(text);
    append.push_back(msSince(start));
    settle(20);
  }

  // Opening: from the call until the list has drawn its first frame on the screen.
  vitrel::AddressDropdown& dropdown = window.addressBox().dropdown();
  bool drawn = false;
  dropdown.list().signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        drawn = true;
        return false;
      },
      true);
  std::vector<double> open;
  for (int run = 0; run < kRuns; ++run) {
    drawn = false;
    const auto start = Clock::now();
    window.addressBox().popup();
    if (!iterateUntil([&] { return drawn; }, 5000)) {
      std::fprintf(stderr, "bench_address_list: the dropdown did not draw within 5 s\n");
      return 1;
    }
    open.push_back(msSince(start) / 1000.0);
    window.addressBox().popdown();
    settle(100);
  }

  std::vector<double> appends100000;
  for (int run = 0; run < 5; ++run) appends100000.push_back(msFor100000Appends());

  std::printf("runs: %d each; dropdown now %d entries\n", kRuns, dropdown.size());
  std::printf("GO with a recorded address (search to the last entry): median %.3f ms\n",
              median(goKnown));
  std::printf("of a GO: Navigate2 median %.3f ms, the caption median %.3f ms\n", median(navigate),
              median(caption));
  std::printf("open the dropdown, first time: %.4f s\n", open.front());
  std::printf(
      "GO with a new address after %d recorded: median %.3f ms, max %.3f ms (goal <= 1 ms)\n",
      kRecorded, median(go), *std::max_element(go.begin(), go.end()));
  std::printf("append one more entry to the dropdown: median %.4f ms, max %.4f ms (goal <= 1 ms)\n",
              median(append), *std::max_element(append.begin(), append.end()));
  std::printf("open the dropdown until its first draw: median %.4f s, max %.4f s (goal <= 0.1 s)\n",
              median(open), *std::max_element(open.begin(), open.end()));
  std::printf("100,000 appends to a new sHistory: median %.1f ms, max %.1f ms (goal <= 50 ms)\n",
              median(appends100000),
              *std::max_element(appends100000.begin(), appends100000.end()));
  return 0;
}
