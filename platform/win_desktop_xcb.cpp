// EWMH through the connection Qt's xcb platform opened. Qt owns the window
// flags it knows (stays on top, stays on bottom, transparent for input), so
// stacking goes through those flags and Qt sends the hints; the states Qt
// does not know (skip taskbar, skip pager) are sent here and again after
// every map, because the window manager forgets them on withdraw. Qt also
// makes a new native window at the next show after a stacking flag changed,
// so the input shape is sent again after each map too.
#include "platform/win_desktop_xcb.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QtCore/QAbstractNativeEventFilter>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t net_wm_state_remove = 0;
constexpr uint32_t net_wm_state_add = 1;
constexpr uint32_t source_application = 1;

xcb_atom_t intern(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

class cDesktopXcb final : public cDesktopBackend, public QAbstractNativeEventFilter {
 public:
  cDesktopXcb(xcb_connection_t* connection, xcb_window_t root);
  ~cDesktopXcb() override;

  const char* Name() const override { return "xcb"; }
  void SetStacking(QWindow* window, eStacking stacking) override;
  void Raise(QWindow* window) override;
  void Lower(QWindow* window) override;
  void SetSkipTaskbar(QWindow* window, bool skip) override;
  void SetInputRegion(QWindow* window, const std::vector<QRect>& region) override;
  void ClearInputRegion(QWindow* window) override;
  void Activate(QWindow* window) override;
  bool ShowingDesktop() const override { return fShowingDesktop; }
  QRect WorkArea(const QRect& monitor) const override;

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

 protected:
  void ListenModifiers() override;

 private:
  // What must follow a window onto each map.
  struct rTracked {
    QPointer<QWindow> window;
    int skip = -1;  // -1 never asked
    bool has_region = false;
    std::vector<QRect> region;
  };

  rTracked& Track(QWindow* window);
  void SendSkipTaskbar(QWindow* window, bool skip);
  void SendInputRegion(QWindow* window, const std::vector<QRect>& region);
  void SendState(xcb_window_t window, uint32_t action, xcb_atom_t first, xcb_atom_t second);
  bool ReadShowingDesktop();
  bool HasShape() const;
  // The CARDINAL or WINDOW values of a property, empty when it is missing.
  std::vector<uint32_t> ReadValues(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const;

  xcb_connection_t* fConnection;
  xcb_window_t fRoot;
  xcb_atom_t fState, fSkipTaskbar, fSkipPager, fShowingDesktopAtom;
  xcb_atom_t fClientList, fStrutPartial, fStrut, fFrameExtents;
  std::vector<rTracked> fTracked;
  bool fShowingDesktop = false;
  int fKeyboardEvent = -1;  // XKB's event code, -1 while not listening
};

cDesktopXcb::cDesktopXcb(xcb_connection_t* connection, xcb_window_t root)
    : fConnection(connection), fRoot(root) {
  fState = intern(connection, "_NET_WM_STATE");
  fSkipTaskbar = intern(connection, "_NET_WM_STATE_SKIP_TASKBAR");
  fSkipPager = intern(connection, "_NET_WM_STATE_SKIP_PAGER");
  fShowingDesktopAtom = intern(connection, "_NET_SHOWING_DESKTOP");
  fClientList = intern(connection, "_NET_CLIENT_LIST");
  fStrutPartial = intern(connection, "_NET_WM_STRUT_PARTIAL");
  fStrut = intern(connection, "_NET_WM_STRUT");
  fFrameExtents = intern(connection, "_NET_FRAME_EXTENTS");
  // Event masks are per client: add property changes to what Qt already
  // asked of the root window instead of replacing it.
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr);
  uint32_t mask = attributes ? attributes->your_event_mask : 0;
  std::free(attributes);
  mask |= XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
  fShowingDesktop = ReadShowingDesktop();
  xcb_flush(connection);
  QCoreApplication::instance()->installNativeEventFilter(this);
}

cDesktopXcb::~cDesktopXcb() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

void cDesktopXcb::SetStacking(QWindow* window, eStacking stacking) {
  if (!window) return;
  Qt::WindowFlags flags = window->flags() & ~(Qt::WindowStaysOnTopHint | Qt::WindowStaysOnBottomHint);
  if (stacking == eStacking::above) flags |= Qt::WindowStaysOnTopHint;
  if (stacking == eStacking::below) flags |= Qt::WindowStaysOnBottomHint;
  window->setFlags(flags);
}

void cDesktopXcb::Raise(QWindow* window) {
  if (window) window->raise();
}

void cDesktopXcb::Lower(QWindow* window) {
  if (window) window->lower();
}

cDesktopXcb::rTracked& cDesktopXcb::Track(QWindow* window) {
  std::erase_if(fTracked, [](const rTracked& entry) { return !entry.window; });
  for (rTracked& entry : fTracked)
    if (entry.window == window) return entry;
  fTracked.push_back({window, -1, false, {}});
  return fTracked.back();
}

void cDesktopXcb::SetSkipTaskbar(QWindow* window, bool skip) {
  if (!window) return;
  Track(window).skip = skip ? 1 : 0;
  SendSkipTaskbar(window, skip);
}

void cDesktopXcb::SendSkipTaskbar(QWindow* window, bool skip) {
  const xcb_window_t id = static_cast<xcb_window_t>(window->winId());
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(fConnection, xcb_get_window_attributes(fConnection, id), nullptr);
  const bool mapped = attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
  std::free(attributes);
  if (mapped) {
    SendState(id, skip ? net_wm_state_add : net_wm_state_remove, fSkipTaskbar, fSkipPager);
  } else {
    // A withdrawn window carries its states in the property itself; the
    // window manager reads it when the window is mapped.
    std::vector<xcb_atom_t> atoms;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        fConnection, xcb_get_property(fConnection, 0, id, fState, XCB_ATOM_ATOM, 0, 1024), nullptr);
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
      const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
      atoms.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    std::erase_if(atoms, [this](xcb_atom_t atom) { return atom == fSkipTaskbar || atom == fSkipPager; });
    if (skip) {
      atoms.push_back(fSkipTaskbar);
      atoms.push_back(fSkipPager);
    }
    xcb_change_property(fConnection, XCB_PROP_MODE_REPLACE, id, fState, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(atoms.size()), atoms.data());
  }
  xcb_flush(fConnection);
}

void cDesktopXcb::SendState(xcb_window_t window, uint32_t action, xcb_atom_t first, xcb_atom_t second) {
  xcb_client_message_event_t event;
  std::memset(&event, 0, sizeof event);
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = fState;
  event.data.data32[0] = action;
  event.data.data32[1] = first;
  event.data.data32[2] = second;
  event.data.data32[3] = source_application;
  xcb_send_event(fConnection, 0, fRoot,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
}

bool cDesktopXcb::HasShape() const {
  const xcb_query_extension_reply_t* shape = xcb_get_extension_data(fConnection, &xcb_shape_id);
  return shape && shape->present;
}

void cDesktopXcb::SetInputRegion(QWindow* window, const std::vector<QRect>& region) {
  if (!window) return;
  rTracked& entry = Track(window);
  entry.has_region = true;
  entry.region = region;
  SendInputRegion(window, region);
}

void cDesktopXcb::SendInputRegion(QWindow* window, const std::vector<QRect>& region) {
  if (!HasShape()) return;
  std::vector<xcb_rectangle_t> rectangles;
  rectangles.reserve(region.size());
  for (const QRect& r : region) {
    if (r.isEmpty()) continue;
    rectangles.push_back({static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()),
                          static_cast<uint16_t>(r.width()), static_cast<uint16_t>(r.height())});
  }
  xcb_shape_rectangles(fConnection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                       static_cast<xcb_window_t>(window->winId()), 0, 0,
                       static_cast<uint32_t>(rectangles.size()), rectangles.data());
  xcb_flush(fConnection);
}

void cDesktopXcb::ClearInputRegion(QWindow* window) {
  if (!window) return;
  Track(window).has_region = false;
  if (!HasShape()) return;
  xcb_shape_mask(fConnection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                 static_cast<xcb_window_t>(window->winId()), 0, 0, XCB_PIXMAP_NONE);
  xcb_flush(fConnection);
}

void cDesktopXcb::Activate(QWindow* window) {
  if (!window) return;
  window->raise();
  window->requestActivate();
}

bool cDesktopXcb::ReadShowingDesktop() {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      fConnection, xcb_get_property(fConnection, 0, fRoot, fShowingDesktopAtom, XCB_ATOM_CARDINAL, 0, 1),
      nullptr);
  bool shown = false;
  if (reply && reply->format == 32 && reply->type == XCB_ATOM_CARDINAL &&
      xcb_get_property_value_length(reply) >= 4)
    shown = *static_cast<const uint32_t*>(xcb_get_property_value(reply)) != 0;
  std::free(reply);
  return shown;
}

std::vector<uint32_t> cDesktopXcb::ReadValues(xcb_window_t window, xcb_atom_t property,
                                              xcb_atom_t type) const {
  std::vector<uint32_t> values;
  if (property == XCB_ATOM_NONE) return values;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      fConnection, xcb_get_property(fConnection, 0, window, property, type, 0, 4096), nullptr);
  if (reply && reply->format == 32 && reply->type == type) {
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return values;
}

QRect cDesktopXcb::WorkArea(const QRect& monitor) const {
  // The window manager lists the windows it manages, docks among them; its
  // single _NET_WORKAREA spans every monitor, so each dock's strut is read
  // instead and counted only for the monitors it touches.
  const std::vector<uint32_t> clients = ReadValues(fRoot, fClientList, XCB_ATOM_WINDOW);
  if (clients.empty()) return cDesktopBackend::WorkArea(monitor);
  xcb_get_geometry_reply_t* root =
      xcb_get_geometry_reply(fConnection, xcb_get_geometry(fConnection, fRoot), nullptr);
  if (!root) return cDesktopBackend::WorkArea(monitor);
  const QSize screen(root->width, root->height);
  std::free(root);
  std::vector<rStrut> struts;
  for (const uint32_t client : clients) {
    std::vector<uint32_t> v = ReadValues(client, fStrutPartial, XCB_ATOM_CARDINAL);
    if (v.size() < 12) {
      // The older form spans whole edges.
      v = ReadValues(client, fStrut, XCB_ATOM_CARDINAL);
      if (v.size() < 4) continue;
      const int w = screen.width() - 1, h = screen.height() - 1;
      v = {v[0], v[1], v[2], v[3], 0, uint32_t(h), 0, uint32_t(h), 0, uint32_t(w), 0, uint32_t(w)};
    }
    auto at = [&v](int i) { return static_cast<int>(std::min<uint32_t>(v[i], 1u << 30)); };
    struts.push_back({at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8), at(9), at(10), at(11)});
  }
  return work_area_from_struts(monitor, screen, struts);
}

void cDesktopXcb::ListenModifiers() {
  // Qt asks the keyboard extension for its state changes, which tell of
  // every change of the modifiers whoever has the focus; they need only be
  // read. The state until the first change is asked once.
  static constexpr char kName[] = "XKEYBOARD";
  xcb_query_extension_reply_t* extension = xcb_query_extension_reply(
      fConnection, xcb_query_extension(fConnection, sizeof kName - 1, kName), nullptr);
  const bool present = extension != nullptr && extension->present;
  if (present) fKeyboardEvent = extension->first_event;
  std::free(extension);
  if (!present) return;
  xcb_query_pointer_reply_t* pointer =
      xcb_query_pointer_reply(fConnection, xcb_query_pointer(fConnection, fRoot), nullptr);
  if (pointer != nullptr) ModifiersChanged(static_cast<uint8_t>(pointer->mask & 0xff));
  std::free(pointer);
}

bool cDesktopXcb::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
  if (type != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if (fKeyboardEvent >= 0 && (event->response_type & 0x7f) == fKeyboardEvent) {
    // A state notify (XKB event 2) holds the effective modifiers at byte 9.
    const auto* bytes = reinterpret_cast<const uint8_t*>(event);
    if (bytes[1] == 2) ModifiersChanged(bytes[9]);
    return false;
  }
  switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
      const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
      if (property->atom == fFrameExtents && property->atom != XCB_ATOM_NONE) {
        // Qt reads the new frame when it handles this event itself, so the
        // widget hears of it afterwards.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          const QWindow* window = widget->windowHandle();
          if (!window || !window->handle() || static_cast<xcb_window_t>(window->winId()) != property->window)
            continue;
          QTimer::singleShot(0, widget, [widget] {
            QEvent changed(frame_changed_event());
            QCoreApplication::sendEvent(widget, &changed);
          });
        }
        break;
      }
      if (property->window != fRoot || property->atom != fShowingDesktopAtom) break;
      const bool shown = ReadShowingDesktop();
      if (shown != fShowingDesktop) {
        fShowingDesktop = shown;
        ShowingDesktopChanged(shown);
      }
      break;
    }
    case XCB_MAP_NOTIFY: {
      const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
      for (const rTracked& entry : fTracked) {
        QWindow* window = entry.window;
        if (!window || !window->handle() || static_cast<xcb_window_t>(window->winId()) != map->window)
          continue;
        if (entry.skip >= 0) SendSkipTaskbar(window, entry.skip == 1);
        // Click-through is Qt's own empty shape; ours would undo it.
        if (entry.has_region && !(window->flags() & Qt::WindowTransparentForInput))
          SendInputRegion(window, entry.region);
      }
      break;
    }
    default:
      break;
  }
  return false;  // Qt still handles every event itself
}

}  // namespace

std::unique_ptr<cDesktopBackend> desktop_xcb_create() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection || xcb_connection_has_error(connection)) return nullptr;
  // Qt connects to the screen DISPLAY names (":0.1" is screen 1); its root
  // window carries the desktop's properties.
  int screen_number = 0;
  if (const char* display = std::getenv("DISPLAY")) {
    if (const char* dot = std::strrchr(display, '.'); dot && std::strchr(display, ':') < dot)
      screen_number = std::atoi(dot + 1);
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen_number && screens.rem > 1; ++i) xcb_screen_next(&screens);
  const xcb_screen_t* screen = screens.data;
  if (!screen) return nullptr;
  return std::make_unique<cDesktopXcb>(connection, screen->root);
}
