#pragma once
// Form1: the browser window's behaviour, free of any toolkit. The platform layer forwards each
// event to the handler of the same name; the handlers call back only through Form1Platform and
// WebBrowser.
//
// Two failure regimes: Form_Load, the fade, the opacity steps, moving and closing guard nothing
// (an error propagates and ends the program); activation and every navigation handler guard each
// statement and go on.
#include <cstdint>
#include <optional>
#include <string>

#include "window/address_list.h"
#include "window/form1_platform.h"
#include "window/web_browser.h"

namespace vitrel {

class Form1 {
 public:
  static constexpr const char* kCaption = "Vitrel Browser";

  Form1(Form1Platform& platform, WebBrowser& wb);

  // Start-up, before the window is first shown.
  void Form_Load();
  // The window became the program's active window. Only the first time counts: the program has
  // one window, and switching to another program and back is not an activation of ours.
  void Form_Activate();
  void Timer1_Timer();  // the fade: 10 more opacity at each tick, until 245
  void Image7_Click();  // more see-through
  void Image8_Click();  // less see-through
  void Image6_Click();  // exit
  void Form_MouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y);
  void Label1_MouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y);
  void Form_DblClick();

  // Navigation.
  void Image3_Click();  // GO
  void txtURL_Click();  // an entry of the dropdown was picked
  void txtURL_KeyPress(std::int16_t& KeyAscii);
  void txtURL_Scroll();
  void Image1_Click();  // back
  void Image2_Click();  // forward
  void Image4_Click();  // stop
  void Image5_Click();  // reload
  void WB_ProgressChange(std::int32_t Progress, std::int32_t ProgressMax);

  std::int16_t iAlpha() const { return m_iAlpha; }
  bool timerEnabled() const { return m_timerEnabled; }
  const AddressList& sHistory() const { return m_sHistory; }
  AddressList& sHistory() { return m_sHistory; }

 private:
  void applyOpacity();
  void setTimer(bool enabled);

  Form1Platform& m_platform;
  WebBrowser& m_wb;
  std::int16_t m_iAlpha = 0;
  AddressList m_sHistory;
  bool m_timerEnabled = false;
  bool m_activated = false;
};

// The caption lblPro shows for a progress report; nullopt when it stays unchanged
// (ProgressMax 0, or a rounded value outside 16 bits).
std::optional<std::string> ProgressCaption(std::int32_t Progress, std::int32_t ProgressMax);

}  // namespace vitrel
