#pragma once
// The operations the window's logic uses on its web view. Every call may fail, and a failed call
// throws (PlatformError); the callers decide whether that is ignored.
#include <string>

namespace vitrel {

class WebBrowser {
 public:
  virtual ~WebBrowser() = default;
  // Starts loading `address`, read as a typed address, and returns at once.
  virtual void Navigate2(const std::string& address) = 0;
  virtual void GoBack() = 0;     // fails when there is no earlier page
  virtual void GoForward() = 0;  // fails when there is no later page
  virtual void Stop() = 0;
  virtual void Refresh() = 0;
};

}  // namespace vitrel
