#include "shell/form1_window.h"

#include <gdkmm/general.h>
#include <glibmm/main.h>

#include <cstdlib>

#include "common/arith.h"
#include "system/engine_processes.h"
#include "shell/picture_loader.h"
#include "shell/region.h"
#include "shell/run_time_error.h"
#include "shell/x11_focus.h"
#include "shell/x11_placement.h"
#include "shell/x11_shape.h"
#include "shell/window_pictures.h"
#include "resources/pointer.h"

namespace vitrel {

namespace {

// The design's lengths are in twips at 96 dots per inch; the window works in pixels.
constexpr float kTwipsPerPixel = 15.0f;

// The client area as designed, before start-up fits the window to its skin.
constexpr int kDesignedWidth = 992;
constexpr int kDesignedHeight = 741;


// The word logo above the panel: the skin's rows above the panel's top edge, and the box the
// lit logo is drawn in.
constexpr int kPanelTop = 33;
constexpr int kLogoX = 21;
constexpr int kLogoY = 9;

// The hand at `scale` device pixels a pixel: the server shows a cursor's image at its own
// size, so on a scaled screen an unscaled hand would come out small, its hot spot off the
// finger. Each pixel becomes a square of whole device pixels, like the skin's.
Glib::RefPtr<Gdk::Cursor> handPointer(int scale) {
  auto picture = WindowPicture("hand.gif");
  if (scale > 1) {
    picture = picture->scale_simple(picture->get_width() * scale, picture->get_height() * scale,
                                    Gdk::INTERP_NEAREST);
  }
  cairo_surface_t* image = gdk_cairo_surface_create_from_pixbuf(picture->gobj(), scale, nullptr);
  // The hot spot is given in the picture's own pixels; GDK scales it with the image.
  GdkCursor* cursor =
      gdk_cursor_new_from_surface(gdk_display_get_default(), image, kHandHotSpotX, kHandHotSpotY);
  cairo_surface_destroy(image);
  return Glib::wrap(cursor);
}

// The screen's scale before the window exists: what GDK will give the window when it is made.
int screenScale() {
  GdkMonitor* monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
  return monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
}

// The mouse arguments as the window's logic takes them: buttons left 1, right 2, middle 4;
// shift state Shift 1, Ctrl 2, Alt 4.
std::int16_t buttonValue(guint button) {
  switch (button) {
    case GDK_BUTTON_PRIMARY:
      return 1;
    case GDK_BUTTON_SECONDARY:
      return 2;
    case GDK_BUTTON_MIDDLE:
      return 4;
    default:
      return 0;
  }
}

std::int16_t shiftValue(guint state) {
  return static_cast<std::int16_t>(((state & GDK_SHIFT_MASK) ? 1 : 0) |
                                   ((state & GDK_CONTROL_MASK) ? 2 : 0) |
                                   ((state & GDK_MOD1_MASK) ? 4 : 0));
}

}  // namespace

Form1Window::Form1Window()
    : m_handPointer(handPointer(screenScale())),
      m_picture(LoadPictureFromResource(WindowPicturePath("skin.gif").c_str())),
      m_hasPicture(m_picture.Handle() != 0),
      m_Image1(WindowPicture("image1.bmp"), "Nazad", m_handPointer),
      m_Image2(WindowPicture("image2.bmp"), "Napred", m_handPointer),
      m_Image3(WindowPicture("image3.bmp"), "GO", m_handPointer),
      m_Image4(WindowPicture("image4.bmp"), "Stop", m_handPointer),
      m_Image5(WindowPicture("image5.bmp"), "Ucitaj", m_handPointer),
      m_Image6(WindowPicture("image6.gif"), "Izlaz", m_handPointer),
      m_Image7(WindowPicture("image7.bmp"), "Veca providnost", m_handPointer),
      m_Image8(WindowPicture("image8.bmp"), "Manja providnost", m_handPointer),
      m_grip(WindowPicture("logo-lit.png")),
      m_WB(m_WBPlace),
      m_form(*this, m_WB),
      m_findBox(m_handPointer, {.find = [this](const std::string& text) { m_WB.Find(text); },
                                .next = [this] { m_WB.FindNext(); },
                                .previous = [this] { m_WB.FindPrevious(); },
                                .closed = [this] { m_WB.EndFind(); }}),
      m_outerWidth(kDesignedWidth),
      m_outerHeight(kDesignedHeight),
      m_desktopKey(GDK_KEY_d, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK),
                   [this](guint32 time) { setClickThrough(false, time); }) {
  set_title(Form1::kCaption);
  set_icon(WindowPicture("icon.gif"));
  set_position(Gtk::WIN_POS_CENTER);
  // The skin's outline replaces the frame. Without a skin the window keeps an ordinary frame
  // and title bar, as it does when start-up finds no picture to shape it to.
  set_decorated(m_picture.Handle() == 0);
  set_default_size(m_outerWidth, m_outerHeight);
  set_app_paintable(true);  // on_draw paints the back colour and the skin itself
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON_MOTION_MASK);

  if (m_picture.Handle() != 0) {
    // Paints straight from the picture that shaped the window: the same pixels, decoded once.
    surface::BitmapInfo info;
    if (surface::describeBitmap(m_picture.Handle(), info)) {
      m_pictureSurface = Cairo::ImageSurface::create(surface::screenBitmapBits(m_picture.Handle()),
                                                     Cairo::FORMAT_RGB24, info.bmWidth,
                                                     info.bmHeight, info.bmWidth * 4);
    }
  }

  placeControls();
  connectEvents();
}

Form1Window::~Form1Window() {
  // The window goes on emitting (focus, activity) while GTK takes it apart, after the members
  // that these handlers use are gone.
  for (sigc::connection& c : m_windowSignals) c.disconnect();
  // The find box goes before the view whose engine tells it of pages and matches.
  m_WB.setPageCommittedHandler(nullptr);
  m_WB.setFindHandler(nullptr);
  m_placementCheck.disconnect();
  m_mapRetry.stop();
  m_skinUpload.disconnect();
  m_keys.reset();
  m_timer1.setEnabled(false);
}

void Form1Window::placeControls() {
  m_WBPlace.set_size_request(949, 647);
  m_WBPlace.set_can_focus(false);
  m_txtURL.set_size_request(617, AddressBox::kHeight);
  m_Label1.set_size_request(948, 33);

  // Back to front: GTK stacks later children above earlier ones.
  m_fixed.put(m_Label1, 24, 48);
  m_fixed.put(m_Image1, 736, 56);
  m_fixed.put(m_Image2, 760, 56);
  m_fixed.put(m_Image3, 656, 56);
  m_fixed.put(m_Image4, 784, 56);
  m_fixed.put(m_Image5, 808, 56);
  m_fixed.put(m_Image6, 944, 56);
  m_fixed.put(m_Image7, 856, 56);
  m_fixed.put(m_Image8, 880, 56);
  m_fixed.put(m_lblPro, 688, 58);
  m_fixed.put(m_WBPlace, 24, 80);
  m_fixed.put(m_txtURL, 32, 56);
  m_WB.addOverPage(m_findBox);
  m_fixed.put(m_grip, kLogoX, kLogoY);
  add(m_fixed);
  // The controls show once the window has gone to the server (Load): their first size pass
  // (fonts, the arrow's icon theme) then runs while the window manager maps the window.
  m_fixed.show();
}

void Form1Window::connectEvents() {
  m_windowSignals = {
      signal_button_press_event().connect(sigc::mem_fun(*this, &Form1Window::onSkinButtonPress)),
      signal_button_release_event().connect(
          sigc::mem_fun(*this, &Form1Window::onMoveButtonRelease)),
      signal_motion_notify_event().connect(sigc::mem_fun(*this, &Form1Window::onMoveMotionNotify)),
      signal_map_event().connect(sigc::mem_fun(*this, &Form1Window::onWindowMapEvent)),
      signal_map().connect(sigc::mem_fun(*this, &Form1Window::onWindowMapBefore), false),
      signal_realize().connect([this] { applyInputShape(); }),
      signal_size_allocate().connect([this](Gtk::Allocation&) { applyInputShape(); }),
      property_scale_factor().signal_changed().connect(
          sigc::mem_fun(*this, &Form1Window::onScaleFactorNotify)),
      property_is_active().signal_changed().connect(
          sigc::mem_fun(*this, &Form1Window::onWindowActiveNotify)),
  };

  m_Label1.signal_button_press_event().connect(
      sigc::mem_fun(*this, &Form1Window::onDragBarButtonPress));
  m_Label1.signal_button_release_event().connect(
      sigc::mem_fun(*this, &Form1Window::onMoveButtonRelease));
  m_Label1.signal_motion_notify_event().connect(
      sigc::mem_fun(*this, &Form1Window::onMoveMotionNotify));
  m_grip.signal_button_press_event().connect(
      sigc::mem_fun(*this, &Form1Window::onGripButtonPress));
  m_grip.signal_button_release_event().connect(
      sigc::mem_fun(*this, &Form1Window::onGripButtonRelease));
  m_grip.signal_motion_notify_event().connect(
      sigc::mem_fun(*this, &Form1Window::onMoveMotionNotify));
  m_grip.signal_toggle_asked().connect([this] { setClickThrough(!m_clickThrough); });
  m_WBPlace.signal_draw().connect(sigc::mem_fun(*this, &Form1Window::onViewPlaceDraw), false);

  m_Image1.signal_clicked().connect([this] { RunHandler([this] { m_form.Image1_Click(); }); });
  m_Image2.signal_clicked().connect([this] { RunHandler([this] { m_form.Image2_Click(); }); });
  m_Image3.signal_clicked().connect([this] { RunHandler([this] { m_form.Image3_Click(); }); });
  m_Image4.signal_clicked().connect([this] { RunHandler([this] { m_form.Image4_Click(); }); });
  m_Image5.signal_clicked().connect([this] { RunHandler([this] { m_form.Image5_Click(); }); });
  m_Image6.signal_clicked().connect([this] { RunHandler([this] { m_form.Image6_Click(); }); });
  m_Image7.signal_clicked().connect([this] { RunHandler([this] { m_form.Image7_Click(); }); });
  m_Image8.signal_clicked().connect([this] { RunHandler([this] { m_form.Image8_Click(); }); });

  m_txtURL.signal_enter().connect([this] {
    RunHandler([this] {
      std::int16_t KeyAscii = 13;
      m_form.txtURL_KeyPress(KeyAscii);
    });
  });
  m_txtURL.signal_picked().connect([this] { RunHandler([this] { m_form.txtURL_Click(); }); });
  m_txtURL.signal_list_scrolled().connect(
      [this] { RunHandler([this] { m_form.txtURL_Scroll(); }); });

  m_WB.setProgressHandler([this](std::int32_t Progress, std::int32_t ProgressMax) {
    m_form.WB_ProgressChange(Progress, ProgressMax);
  });

  m_WB.setFindHandler([this](const FindMatches& matches) {
    m_findBox.showMatches(matches.current, matches.count, matches.more);
  });
  // What was found belongs to the page it was found on.
  m_WB.setPageCommittedHandler([this] { m_findBox.close(); });

  m_keys = std::make_unique<WindowKeys>(
      gobj(), [this](WindowAction action) { return onWindowAction(action); });
  m_WB.setViewMadeHandler([this](GtkWidget* view) { m_keys->attachView(view); });
}

void Form1Window::TakeFloatingOptions(const CommandLine& commandLine) {
  if (commandLine.onTop) setKeepAbove(true);
  // On every workspace, as the window manager's own "sticky" state.
  if (commandLine.allWorkspaces) stick();
  m_startClickThrough = commandLine.clickThrough;
  m_outlinePosition = commandLine.geometry;
  m_fadeEnd = commandLine.opacity;
}

void Form1Window::Load() {
  // The shape and the opacity belong to the X window, so it must exist before start-up runs.
  realize();
  RunHandler([this] { m_form.Form_Load(); });
  if (m_outlinePosition) {
    placeOutline();
  } else {
    // GTK names the centred place as the program's only in the hints it sends with the show.
    // The controls' size pass sends them again before a window manager such as mutter reads
    // them as it takes the window, and without the flag it would place the window itself.
    GdkGeometry unused{};
    gtk_window_set_geometry_hints(gobj(), nullptr, &unused, GDK_HINT_POS);
  }
  if (m_startClickThrough) setClickThrough(true);
  show();
  m_mapRetry.watch(get_window()->gobj());
  // The window, its shape, its first opacity and the map go to the server now, not when the main
  // loop next runs: the controls are laid out, and start-up loads the engine's network library,
  // while the window manager maps it.
  get_display()->flush();
  m_fixed.show_all();
  // Laid out now, so that the first frame, drawn once the window is mapped, has every control.
  gtk_container_check_resize(GTK_CONTAINER(gobj()));
}

void Form1Window::setKeepAbove(bool above) {
  m_keptAbove = above;
  set_keep_above(above);
}

void Form1Window::setClickThrough(bool on, guint32 time) {
  if (on == m_clickThrough) return;
  m_clickThrough = on;
  m_gripPressed = false;
  m_pendingMove.reset();
  m_grip.setOn(on);
  // Typing goes where the user clicked, not here.
  set_accept_focus(!on);
  applyInputShape();
  if (on) {
    if (!m_desktopKey.grab(get_display()->gobj())) {
      m_WB.notice().showNotice(KeyTakenNotice(), std::chrono::seconds(10));
    }
  } else {
    // Otherwise the key stays with the programs that use it.
    m_desktopKey.release();
    m_WB.notice().dismiss();
    present(time);
  }
}

void Form1Window::placeOutline() {
  GdkWindow* window = get_window()->gobj();
  int screenWidth = 0;
  int screenHeight = 0;
  if (!m_region || !X11ScreenSize(window, screenWidth, screenHeight)) return;
  cairo_rectangle_int_t outline;
  cairo_region_get_extents(m_region.get(), &outline);
  const int scale = get_scale_factor();
  const DevicePoint origin =
      WindowOriginForOutline(*m_outlinePosition, outline, screenWidth, screenHeight, scale);
  // GDK moves in logical pixels; the rest of the way is the X window's own move at map.
  auto floorDiv = [scale](int v) { return v >= 0 ? v / scale : -((-v + scale - 1) / scale); };
  set_position(Gtk::WIN_POS_NONE);
  // Given by the user: window managers keep such a window where it is asked to be, also with
  // its transparent margin off the screen, where they would push one placed by the program
  // itself wholly onto the screen.
  GdkGeometry unused{};
  gtk_window_set_geometry_hints(gobj(), nullptr, &unused, GDK_HINT_USER_POS);
  move(floorDiv(origin.x), floorDiv(origin.y));
  if (origin.x % scale != 0 || origin.y % scale != 0) m_exactOrigin = origin;
  m_askedOrigin = origin;
}

PictureButton& Form1Window::image(int number) {
  PictureButton* const images[] = {&m_Image1, &m_Image2, &m_Image3, &m_Image4,
                                   &m_Image5, &m_Image6, &m_Image7, &m_Image8};
  return *images[number - 1];
}

// --- Form1Platform ---------------------------------------------------------------------------

void Form1Window::AddLayeredStyle() {
  // Nothing to add: every GTK toplevel can take an overall opacity (_NET_WM_WINDOW_OPACITY),
  // and a compositing window manager applies it. Without one the window is simply opaque.
}

bool Form1Window::HasPicture() { return m_hasPicture; }

void Form1Window::ApplyOpacity(std::uint8_t alpha) { set_opacity(alpha / 255.0); }

void Form1Window::SetTimerEnabled(bool enabled) { m_timer1.setEnabled(enabled); }

std::string Form1Window::AddressText() { return m_txtURL.text(); }

void Form1Window::FocusAddressBox() { m_txtURL.focusEntry(); }

void Form1Window::AppendAddressItem(const std::string& text) { m_txtURL.append(text); }

void Form1Window::SetProgressCaption(const std::string& caption) { m_lblPro.setCaption(caption); }

void Form1Window::ReleaseCapture() {
  // The press's implicit grab has to stay until the pointer has moved far enough to be a
  // drag; begin_move_drag then hands the pointer to the window manager itself.
}

void Form1Window::BeginWindowMove() {
  // The window manager's move grabs the pointer at once, which would swallow the second press
  // of a double-click on the skin. So the move starts only when the pointer leaves the drag
  // threshold with the button still down, as GTK's own title bars do; a press without movement
  // leaves the window where it was.
  m_pendingMove = m_press;
}

void Form1Window::CloseWindow() { close(); }

void Form1Window::EndProgram() {
  // At once, as asked, but not leaving the engine's processes running without a window, nor
  // their files and the runtime folder behind: a few milliseconds.
  EndProcessesAndClean();
  std::_Exit(EXIT_SUCCESS);
}

// --- ShapeWindow ------------------------------------------------------------------------------

void Form1Window::SetScaleModePixels() {
  // The window measures in pixels already.
}

float Form1Window::OuterWidthTwips() { return static_cast<float>(m_outerWidth) * kTwipsPerPixel; }

float Form1Window::OuterHeightTwips() { return static_cast<float>(m_outerHeight) * kTwipsPerPixel; }

float Form1Window::ClientWidthPixels() { return static_cast<float>(m_outerWidth); }

float Form1Window::ClientHeightPixels() { return static_cast<float>(m_outerHeight); }

float Form1Window::TwipsToPixelsX(float twips) { return twips / kTwipsPerPixel; }

float Form1Window::TwipsToPixelsY(float twips) { return twips / kTwipsPerPixel; }

float Form1Window::TwipsPerPixelX() { return kTwipsPerPixel; }

float Form1Window::TwipsPerPixelY() { return kTwipsPerPixel; }

void Form1Window::SetOuterWidthTwips(float twips) {
  m_outerWidth = arith::roundHalfEven<std::int32_t>(twips / kTwipsPerPixel);
  resize(m_outerWidth, m_outerHeight);
}

void Form1Window::SetOuterHeightTwips(float twips) {
  m_outerHeight = arith::roundHalfEven<std::int32_t>(twips / kTwipsPerPixel);
  resize(m_outerWidth, m_outerHeight);
}

void Form1Window::SetWindowRegion(std::vector<RegionRect> rects) {
  m_region.reset(CairoRegionFromRects(rects));
  if (!get_realized()) realize();
  applyRegion();
}

void Form1Window::applyRegion() {
  if (!m_region) return;
  // The X server keeps its own copy, in device pixels at the scale the window has now.
  if (!SetX11BoundingShape(get_window()->gobj(), m_region.get())) {
    gdk_window_shape_combine_region(get_window()->gobj(), m_region.get(), 0, 0);
  }
  const cairo_rectangle_int_t aboveThePanel{0, 0, m_outerWidth, kPanelTop};
  m_gripRegion.reset(cairo_region_copy(m_region.get()));
  cairo_region_intersect_rectangle(m_gripRegion.get(), &aboveThePanel);
  applyInputShape();
}

void Form1Window::applyInputShape() {
  // Sent again wherever the server's copy may have gone or be at another scale: at realize, at
  // the map, when the window is resized and when its scale changes. GDK scales it to device
  // pixels.
  if (!get_realized()) return;
  if (m_clickThrough && m_gripRegion) {
    gdk_window_input_shape_combine_region(get_window()->gobj(), m_gripRegion.get(), 0, 0);
  } else {
    gdk_window_input_shape_combine_region(get_window()->gobj(), nullptr, 0, 0);
  }
}

// --- drawing and events ----------------------------------------------------------------------

void Form1Window::takeSkinToServer() {
  if (!get_window() || !m_pictureSurface) return;
  m_skinOnServer = ServerPicture::Upload(get_window()->gobj(), m_pictureSurface->cobj());
  if (!m_skinOnServer) return;
  // Nothing reads the skin's pixels here any more: the shape was taken from them before the
  // window first showed. The surface is finished before its pixels go, so that nothing of
  // cairo's can reach them after.
  m_pictureSurface->finish();
  m_pictureSurface.clear();
  m_picture = Picture();
}

bool Form1Window::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  cr->set_source_rgb(0, 0, 0);
  cr->paint();
  // Once the window is shaped and has shown: the first frame comes from the copy here, and the
  // server's copy is made while nothing else waits.
  if (!m_skinOnServer && m_pictureSurface && m_region && !m_skinUpload.connected()) {
    m_skinUpload = Glib::signal_idle().connect(
        [this] {
          takeSkinToServer();
          return false;
        },
        Glib::PRIORITY_LOW);
  }
  if (m_skinOnServer || m_pictureSurface) {
    if (m_skinOnServer)
      cairo_set_source_surface(cr->cobj(), m_skinOnServer->surface(), 0, 0);
    else
      cr->set_source(m_pictureSurface, 0, 0);
    // On a scaled screen every skin pixel fills a square of whole device pixels, exactly the
    // squares the shape keeps. A smoothing filter would blend the rim with the black behind
    // the cut-away pixels and leave a dark seam just inside the outline.
    cairo_pattern_set_filter(cairo_get_source(cr->cobj()), CAIRO_FILTER_NEAREST);
    cr->paint();
  }
  return Gtk::Window::on_draw(cr);  // the controls
}

// Runs a MouseDown handler with the press at hand, so that a window move it asks for can use the
// pressed button and position.
void Form1Window::handlePress(GdkEventButton* event, MouseDownHandler handler) {
  m_press = Press{event->button, event->x_root, event->y_root};
  RunHandler([&] {
    (m_form.*handler)(buttonValue(event->button), shiftValue(event->state),
                      static_cast<float>(event->x), static_cast<float>(event->y));
  });
  m_press.reset();
}

bool Form1Window::onGripButtonPress(GdkEventButton* event) {
  if (m_clickThrough) {
    // A click, not a press: the release over the grip ends the mode.
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY)
      m_gripPressed = true;
    return true;
  }
  // Otherwise the logo is bare skin.
  pressOnBareSkin(event);
  return true;
}

bool Form1Window::onGripButtonRelease(GdkEventButton* event) {
  if (!m_clickThrough) return onMoveButtonRelease(event);
  const bool over = event->x >= 0 && event->y >= 0 && event->x < m_grip.get_allocated_width() &&
                    event->y < m_grip.get_allocated_height();
  if (m_gripPressed && over && event->button == GDK_BUTTON_PRIMARY)
    setClickThrough(false, event->time);
  m_gripPressed = false;
  return true;
}

bool Form1Window::onSkinButtonPress(GdkEventButton* event) {
  // Presses that a control left unhandled bubble up to here; only those on the window's own
  // surface are presses on the bare skin.
  if (event->window != get_window()->gobj()) return false;
  pressOnBareSkin(event);
  return true;
}

void Form1Window::pressOnBareSkin(GdkEventButton* event) {
  if (event->type == GDK_BUTTON_PRESS) {
    handlePress(event, &Form1::Form_MouseDown);
  } else if (event->type == GDK_2BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    // Only the left button double-clicks, as on the platform the window was designed for.
    m_pendingMove.reset();
    RunHandler([this] { m_form.Form_DblClick(); });
  }
}

bool Form1Window::onDragBarButtonPress(GdkEventButton* event) {
  // The bar passes its presses on as the window's; its double-clicks do nothing.
  if (event->type == GDK_BUTTON_PRESS) handlePress(event, &Form1::Label1_MouseDown);
  return true;
}

bool Form1Window::onMoveButtonRelease(GdkEventButton*) {
  m_pendingMove.reset();
  return false;
}

bool Form1Window::onMoveMotionNotify(GdkEventMotion* event) {
  if (!m_pendingMove) return false;
  if (!drag_check_threshold(static_cast<int>(m_pendingMove->rootX),
                            static_cast<int>(m_pendingMove->rootY), static_cast<int>(event->x_root),
                            static_cast<int>(event->y_root))) {
    return true;
  }
  const Press start = *m_pendingMove;
  m_pendingMove.reset();
  // A window manager moves the window only on the pointer's motions after it has taken over,
  // and when the GUI thread was busy the pointer may be well past this event by now. So the
  // window first catches up with where the pointer is now, and the window manager goes on from
  // there; a button already let go needs nothing more.
  GdkDevice* pointer = gdk_event_get_device(reinterpret_cast<GdkEvent*>(event));
  int pointerX = 0;
  int pointerY = 0;
  gdk_device_get_position(pointer, nullptr, &pointerX, &pointerY);
  GdkModifierType state = GdkModifierType(0);
  gdk_window_get_device_position(get_window()->gobj(), pointer, nullptr, nullptr, &state);
  int x = 0;
  int y = 0;
  get_position(x, y);
  move(x + pointerX - static_cast<int>(start.rootX), y + pointerY - static_cast<int>(start.rootY));
  const bool held = start.button >= 1 && start.button <= 5 &&
                    (state & (GDK_BUTTON1_MASK << (start.button - 1))) != 0;
  if (held) begin_move_drag(static_cast<int>(start.button), pointerX, pointerY, event->time);
  return true;
}

void Form1Window::onWindowActiveNotify() {
  // Only the first activation is Form1's activation; the logic also runs it only once.
  if (!is_active() || m_wasActive) return;
  m_wasActive = true;
  RunHandler([this] { m_form.Form_Activate(); });
}

void Form1Window::onWindowMapBefore() {
  // Before GTK maps the X window, so the window manager finds it where it is to stay.
  if (m_exactOrigin) MoveX11Window(get_window()->gobj(), *m_exactOrigin);
  m_exactOrigin.reset();
}

bool Form1Window::onWindowMapEvent(GdkEventAny*) {
  m_mapRetry.stop();
  applyInputShape();
  if (m_askedOrigin) {
    // The window manager may have pushed the window's transparent margin back onto the screen
    // as it placed it; asked again once it has, it lets the user's position stand.
    // Some (mutter) keep every window whole on the screen whatever is asked; after two
    // seconds the window stays where the window manager keeps it.
    m_placementCheck = Glib::signal_timeout().connect(
        [this, checks = 0]() mutable {
          DevicePoint now;
          if (!m_askedOrigin || !X11WindowOrigin(get_window()->gobj(), now)) return false;
          if (now == *m_askedOrigin || ++checks > 20) {
            m_askedOrigin.reset();
            return false;
          }
          RequestX11Move(get_window()->gobj(), *m_askedOrigin);
          return true;
        },
        100);
  }
  // A window that takes no focus is never activated; its first showing is its activation.
  if (m_clickThrough && !m_wasActive) {
    m_wasActive = true;
    RunHandler([this] { m_form.Form_Activate(); });
  }
  // Activation belongs to the moment the window is first shown, also on a screen without a
  // window manager to hand it the focus.
  TakeFocusWithoutWindowManager(get_window()->gobj());
  // The engine waits until the window is on the screen; it loads meanwhile on a thread.
  m_WB.CreateView();
  return false;
}

bool Form1Window::onViewPlaceDraw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // Until the web view shows its first page, its place shows the window's black back colour.
  cr->set_source_rgb(0, 0, 0);
  cr->paint();
  return false;
}

void Form1Window::onScaleFactorNotify() {
  // The desktop's scale changed while the window is up (a scaling setting, another monitor):
  // GDK has resized the X window to the new device size, but the shape and the pointer sent
  // to the server are still at the old one.
  applyRegion();  // and the input shape with it
  m_handPointer = handPointer(get_scale_factor());
  for (int number = 1; number <= 8; ++number) image(number).setPointer(m_handPointer);
  m_findBox.setPointer(m_handPointer);
}

void Form1Window::onTimer1Tick() {
  // Asked to end below 245, the fade stops at the first tick that finds it there; asked for
  // 255, it takes the last step up as the less-see-through button would.
  if (m_fadeEnd && *m_fadeEnd < 245 && m_form.iAlpha() >= *m_fadeEnd) {
    m_timer1.setEnabled(false);
    return;
  }
  RunHandler([this] { m_form.Timer1_Timer(); });
  if (m_fadeEnd && *m_fadeEnd == 255 && !m_form.timerEnabled() && m_form.iAlpha() == 245)
    RunHandler([this] { m_form.Image8_Click(); });
}

// The keys and buttons do exactly what the controls they stand for do, through the same
// handlers.
bool Form1Window::onWindowAction(WindowAction action) {
  switch (action) {
    case WindowAction::FocusAddress:
      // Selected, so that what is typed next replaces the address.
      m_txtURL.focusEntry();
      m_txtURL.entry().select_region(0, -1);
      return true;
    case WindowAction::Back:
      RunHandler([this] { m_form.Image1_Click(); });
      return true;
    case WindowAction::Forward:
      RunHandler([this] { m_form.Image2_Click(); });
      return true;
    case WindowAction::Reload:
      RunHandler([this] { m_form.Image5_Click(); });
      return true;
    case WindowAction::Stop:
      // In the find box, Escape is the box's: it closes it, whatever loads.
      if (m_findBox.hasFocus()) {
        m_findBox.close();
        return true;
      }
      // With nothing loading, Escape is the page's (or the address box's).
      if (!m_WB.isLoading()) return false;
      RunHandler([this] { m_form.Image4_Click(); });
      return true;
    case WindowAction::MoreSeeThrough:
      RunHandler([this] { m_form.Image7_Click(); });
      return true;
    case WindowAction::LessSeeThrough:
      RunHandler([this] { m_form.Image8_Click(); });
      return true;
    case WindowAction::ZoomIn:
      m_WB.Zoom(1);
      return true;
    case WindowAction::ZoomOut:
      m_WB.Zoom(-1);
      return true;
    case WindowAction::ZoomReset:
      m_WB.Zoom(0);
      return true;
    case WindowAction::Close:
      RunHandler([this] { m_form.Form_DblClick(); });
      return true;
    case WindowAction::Find:
      m_findBox.open(gtk_window_get_focus(gobj()));
      return true;
    case WindowAction::FindNext:
    case WindowAction::FindPrevious:
      // With the box closed the key opens it, finding its text again from the top.
      if (!m_findBox.isOpen()) {
        m_findBox.open(gtk_window_get_focus(gobj()));
      } else if (action == WindowAction::FindNext) {
        m_WB.FindNext();
      } else {
        m_WB.FindPrevious();
      }
      return true;
    case WindowAction::ToggleOnTop:
      setKeepAbove(!m_keptAbove);
      return true;
    case WindowAction::ToggleClickThrough:
      setClickThrough(!m_clickThrough, gtk_get_current_event_time());
      return true;
  }
  return false;
}

}  // namespace vitrel
