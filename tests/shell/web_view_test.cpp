// WB: the adapter between the window's logic and WebKitWebView. Pages are data: addresses, so
// nothing leaves the machine.
#include "shell/web_view.h"

#include <gtest/gtest.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/window.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "common/errors.h"
#include "harness/x_display.h"

namespace vitrel {
namespace {

using testing::IterateUntil;

const std::string kPageA = "data:text/html,<title>a</title><p>page a</p>";
const std::string kPageB = "data:text/html,<title>b</title><p>page b</p>";

class WebViewTest : public ::testing::Test {
 protected:
  // The progress handler is set while no view exists yet, so the list holds the reports from the
  // very first load on.
  void SetUp() override {
    m_place.set_size_request(400, 300);
    m_window.add(m_place);
    m_window.show_all();
    m_wb.setProgressHandler([this](std::int32_t progress, std::int32_t max) {
      m_progress.push_back(progress);
      m_max = max;
    });
  }

  // Null until the view is made, which is why the tests wait for hasView() before they use it.
  WebKitWebView* view() const { return WEBKIT_WEB_VIEW(m_wb.view()); }
  std::string currentUri() const {
    // WebKit gives null while nothing has been loaded, and a std::string must not be built from
    // null.
    const char* uri = webkit_web_view_get_uri(view());
    return uri ? uri : "";
  }
  // Waits for a finished load of `uri`: the last report says 100 %.
  bool loaded(const std::string& uri) {
    // The address changes before the load ends, so it is not enough by itself. A 10000 left from
    // an earlier load would meet the last condition too, so a test that wants to see new reports
    // clears m_progress first.
    return IterateUntil(
        [&] {
          return currentUri() == uri && !webkit_web_view_is_loading(view()) &&
                 !m_progress.empty() && m_progress.back() == 10000;
        },
        20000);
  }

  Gtk::Window m_window;
  Gtk::EventBox m_place;
  // Built from m_place, so it has to be declared after it; destruction runs in reverse and takes
  // the adapter down before its container.
  WebViewAdapter m_wb{m_place};
  std::vector<std::int32_t> m_progress;
  std::int32_t m_max = 0;
};

TEST_F(WebViewTest, ANavigationBeforeTheViewExistsIsCheckedAtOnceAndRunsWhenItIsMade) {
  // "%zz" is no valid percent escape. The error has to come from the call itself, as there is no
  // view yet whose load could fail.
  EXPECT_THROW(m_wb.Navigate2("http://%zz"), PlatformError);
  m_wb.Navigate2(kPageA);
  EXPECT_EQ(m_wb.view(), nullptr);

  m_wb.CreateView();
  ASSERT_TRUE(IterateUntil([&] { return m_wb.hasView(); }, 20000));
  EXPECT_TRUE(gtk_widget_is_ancestor(m_wb.view(), GTK_WIDGET(m_place.gobj())));
  EXPECT_TRUE(webkit_web_context_get_sandbox_enabled(webkit_web_view_get_context(view())));
  EXPECT_TRUE(webkit_web_context_is_ephemeral(webkit_web_view_get_context(view())));
  ASSERT_TRUE(loaded(kPageA));
  EXPECT_EQ(m_max, 10000);
  for (std::int32_t p : m_progress) {
    EXPECT_GE(p, 0);
    EXPECT_LE(p, 10000);
  }
}

TEST_F(WebViewTest, StopBeforeTheViewExistsDropsTheNavigation) {
  m_wb.Navigate2(kPageA);
  m_wb.Stop();
  m_wb.CreateView();
  ASSERT_TRUE(IterateUntil([&] { return m_wb.hasView(); }, 20000));
  // That nothing happens cannot be waited for as a condition, so the loop runs for a fixed while,
  // in which a navigation that had been kept would start.
  testing::Settle(300);
  EXPECT_EQ(webkit_web_view_get_uri(view()), nullptr);
}

TEST_F(WebViewTest, BackAndForwardFailWithoutAPageToGoTo) {
  m_wb.CreateView();
  ASSERT_TRUE(IterateUntil([&] { return m_wb.hasView(); }, 20000));
  EXPECT_THROW(m_wb.GoBack(), PlatformError);
  EXPECT_THROW(m_wb.GoForward(), PlatformError);

  m_wb.Navigate2(kPageA);
  ASSERT_TRUE(loaded(kPageA));
  // With one page in the history there is nothing behind it; after page B there is something
  // behind, but nothing ahead.
  EXPECT_THROW(m_wb.GoBack(), PlatformError);
  m_wb.Navigate2(kPageB);
  ASSERT_TRUE(loaded(kPageB));
  EXPECT_THROW(m_wb.GoForward(), PlatformError);

  m_progress.clear();
  m_wb.GoBack();
  ASSERT_TRUE(loaded(kPageA)) << "back reports its progress too";
  m_progress.clear();
  m_wb.GoForward();
  ASSERT_TRUE(loaded(kPageB));
  // A reload leaves the address as it was, so a fresh 10000 in the emptied list is what shows that
  // a new load ran to its end.
  m_progress.clear();
  m_wb.Refresh();
  ASSERT_TRUE(
      IterateUntil([&] { return !m_progress.empty() && m_progress.back() == 10000; }, 20000))
      << "reload reports its progress too";
}

}  // namespace
}  // namespace vitrel
