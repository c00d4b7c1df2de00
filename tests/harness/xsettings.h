#pragma once
// A settings manager of our own (the XSETTINGS protocol), as a desktop's settings daemon runs
// one: toolkits read the desktop's scale and text resolution from it, and follow its changes
// while they run.
#include <map>
#include <string>

namespace e2e {

class XSettingsManager {
 public:
  // Takes the screen's settings selection on the session's display, with no settings yet.
  XSettingsManager();
  ~XSettingsManager();
  XSettingsManager(const XSettingsManager&) = delete;
  XSettingsManager& operator=(const XSettingsManager&) = delete;

  // Sets integer settings (e.g. "Gdk/WindowScalingFactor", "Xft/DPI" in 1024ths of a dot per
  // inch) and publishes them all; clients see the change at once.
  void set(const std::map<std::string, int>& values);

 private:
  void publish();
  unsigned long m_window = 0;
  unsigned long m_serial = 0;
  std::map<std::string, int> m_values;
};

}  // namespace e2e
