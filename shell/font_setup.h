#pragma once
// The fonts' configuration (fontconfig's files and its caches of every font folder), read on a
// thread of its own while GTK starts; the first text the window measures would otherwise wait
// for it. fontconfig keeps one configuration for the process, and reading it is thread-safe: a
// second reader at the same time keeps the first one's.
#include <thread>

namespace vitrel {

class FontSetup {
 public:
  FontSetup();
  ~FontSetup();  // waits for the thread, should the program end before it did
  FontSetup(const FontSetup&) = delete;
  FontSetup& operator=(const FontSetup&) = delete;

 private:
  std::thread m_thread;
};

}  // namespace vitrel
