#pragma once
// Form1's window: an undecorated GTK window, cut to the outline of its skin and see-through,
// with the thirteen controls of the browser on it. It carries out the platform operations of
// the window's logic (Form1) and forwards every event to Form1's handler of the same name.
#include <cairomm/surface.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/fixed.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <vector>

#include "pixelbuffer/picture.h"
#include "shell/address_box.h"
#include "shell/drag_bar.h"
#include "shell/find_box.h"
#include "shell/logo_grip.h"
#include "shell/periodic_timer.h"
#include "shell/picture_button.h"
#include "shell/progress_label.h"
#include "shell/region.h"
#include "shell/web_view.h"
#include "shell/window_keys.h"
#include "shell/x11_key_grab.h"
#include "shell/x11_map_retry.h"
#include "shell/x11_placement.h"
#include "shell/x11_server_picture.h"
#include "system/command_line.h"
#include "window/form1.h"
#include "window/form1_platform.h"

namespace vitrel {

class Form1Window : public Gtk::Window, public Form1Platform, public ShapeWindow {
 public:
  Form1Window();
  ~Form1Window() override;

  // How the window floats, from the command line; before Load.
  void TakeFloatingOptions(const CommandLine& commandLine);

  // Always on top (the window manager's "above" state), and letting clicks through to the
  // windows below but for the logo.
  void setKeepAbove(bool above);
  bool keptAbove() const { return m_keptAbove; }
  void setClickThrough(bool on, guint32 time = GDK_CURRENT_TIME);
  bool clickThrough() const { return m_clickThrough; }

  // Start-up: runs the load step (shape, opacity, fade) on the realized window, then shows it,
  // so the window is already shaped and faint when it first maps.
  void Load();

  Form1& form() { return m_form; }
  // The skin is painted from its copy on the X server, and this process holds none.
  bool skinOnServer() const { return m_skinOnServer != nullptr; }
  FindBox& findBox() { return m_findBox; }
  AddressBox& addressBox() { return m_txtURL; }
  WebViewAdapter& webView() { return m_WB; }
  ProgressLabel& progressLabel() { return m_lblPro; }
  DragBar& dragBar() { return m_Label1; }
  LogoGrip& logoGrip() { return m_grip; }
  Gtk::EventBox& viewPlace() { return m_WBPlace; }
  // Image1 ... Image8 by number.
  PictureButton& image(int number);

  // Form1Platform
  void AddLayeredStyle() override;
  bool HasPicture() override;
  ShapeWindow& ShapeTarget() override { return *this; }
  void ApplyOpacity(std::uint8_t alpha) override;
  void SetTimerEnabled(bool enabled) override;
  std::string AddressText() override;
  void FocusAddressBox() override;
  void AppendAddressItem(const std::string& text) override;
  void SetProgressCaption(const std::string& caption) override;
  void ReleaseCapture() override;
  void BeginWindowMove() override;
  void CloseWindow() override;
  void EndProgram() override;

  // ShapeWindow. The window has no frame, so its outer size is its client size.
  void SetScaleModePixels() override;
  float OuterWidthTwips() override;
  float OuterHeightTwips() override;
  float ClientWidthPixels() override;
  float ClientHeightPixels() override;
  float TwipsToPixelsX(float twips) override;
  float TwipsToPixelsY(float twips) override;
  float TwipsPerPixelX() override;
  float TwipsPerPixelY() override;
  void SetOuterWidthTwips(float twips) override;
  void SetOuterHeightTwips(float twips) override;
  const Picture& GetPicture() override { return m_picture; }
  void SetWindowRegion(std::vector<RegionRect> rects) override;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  // A press that may turn into a move of the window.
  struct Press {
    guint button = 0;
    double rootX = 0;
    double rootY = 0;
  };

  void placeControls();
  void connectEvents();

  using MouseDownHandler = void (Form1::*)(std::int16_t, std::int16_t, float, float);
  void handlePress(GdkEventButton* event, MouseDownHandler handler);
  bool onSkinButtonPress(GdkEventButton* event);
  void pressOnBareSkin(GdkEventButton* event);
  bool onDragBarButtonPress(GdkEventButton* event);
  bool onMoveButtonRelease(GdkEventButton* event);
  bool onMoveMotionNotify(GdkEventMotion* event);
  void onWindowActiveNotify();
  bool onWindowMapEvent(GdkEventAny* event);
  bool onViewPlaceDraw(const Cairo::RefPtr<Cairo::Context>& cr);
  void takeSkinToServer();
  void onScaleFactorNotify();
  void onTimer1Tick();
  bool onWindowAction(WindowAction action);
  void applyRegion();
  void applyInputShape();
  void placeOutline();
  bool onGripButtonPress(GdkEventButton* event);
  bool onGripButtonRelease(GdkEventButton* event);
  void onWindowMapBefore();

  Glib::RefPtr<Gdk::Cursor> m_handPointer;
  Picture m_picture;  // until the window is shaped and its skin is on the server
  const bool m_hasPicture;
  Cairo::RefPtr<Cairo::ImageSurface> m_pictureSurface;
  std::unique_ptr<ServerPicture> m_skinOnServer;
  sigc::connection m_skinUpload;
  CairoRegionPtr m_region;  // the shape in logical pixels, sent again when the scale changes
  CairoRegionPtr m_gripRegion;  // the logo's part of it: where clicks still land in the mode

  Gtk::Fixed m_fixed;
  DragBar m_Label1;
  PictureButton m_Image1;
  PictureButton m_Image2;
  PictureButton m_Image3;
  PictureButton m_Image4;
  PictureButton m_Image5;
  PictureButton m_Image6;
  PictureButton m_Image7;
  PictureButton m_Image8;
  ProgressLabel m_lblPro;
  LogoGrip m_grip;
  Gtk::EventBox m_WBPlace;
  AddressBox m_txtURL;
  WebViewAdapter m_WB;
  Form1 m_form;
  FindBox m_findBox;

  PeriodicTimer m_timer1{std::chrono::milliseconds(50), [this] { onTimer1Tick(); }};
  std::vector<sigc::connection> m_windowSignals;  // signals of the window itself
  std::unique_ptr<WindowKeys> m_keys;
  std::optional<Press> m_press;                   // the press being handled right now
  std::optional<Press> m_pendingMove;  // a move asked for, waiting for the pointer to move
  int m_outerWidth;
  int m_outerHeight;
  bool m_wasActive = false;

  bool m_keptAbove = false;
  bool m_clickThrough = false;
  bool m_gripPressed = false;
  DesktopKeyGrab m_desktopKey;  // Ctrl+Shift+D anywhere, while clicks pass through
  std::optional<OutlinePosition> m_outlinePosition;
  std::optional<DevicePoint> m_exactOrigin;  // a device position to reach before the map
  std::optional<DevicePoint> m_askedOrigin;  // where the outline's placement puts the window
  sigc::connection m_placementCheck;
  X11MapRetry m_mapRetry;  // until the window is first mapped
  bool m_startClickThrough = false;
  std::optional<int> m_fadeEnd;              // the level the fade stops at, when not 245
};

}  // namespace vitrel
