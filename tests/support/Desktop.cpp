/*
 * Sends keys and close requests to Qt widgets and reads window properties back from the X server.
 * The X paths borrow Qt's own xcb connection and look atoms up by name at each use. Without that
 * connection, a close goes through Qt's platform window and a property reads as empty.
 */
#include "Desktop.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace testsupport {
namespace {

xcb_connection_t* Connection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// Waits for the server's reply, which the caller owns and must free; a failed request gives
// XCB_ATOM_NONE.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name),
                            nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

void PressKey(QWidget* box, int key) {
  QWidget* target = box->focusWidget() ? box->focusWidget() : box;
  QTest::keyClick(target, static_cast<Qt::Key>(key));
}

bool OnX() {
  return QGuiApplication::platformName() == QLatin1String("xcb") && Connection() != nullptr;
}

void AskToClose(QWidget* window) {
  if (OnX()) {
    xcb_connection_t* connection = Connection();
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window->winId());
    message.type = Atom(connection, "WM_PROTOCOLS");
    message.data.data32[0] = Atom(connection, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers to the client that created the window, so the
    // message comes back to Qt's own event queue.
    xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    // xcb buffers requests; unflushed, the message could stay in this process.
    xcb_flush(connection);
    return;
  }
  QTimer::singleShot(0, window, [target = QPointer<QWidget>(window)] {
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr) << "a modal window would drop the close";
    if (target && target->windowHandle()) target->windowHandle()->close();
  });
}

std::vector<std::uint32_t> XProperty(const QWidget* window, const char* name) {
  xcb_connection_t* connection = Connection();
  if (connection == nullptr) return {};
  // Reads at most 64 units of 32 bits; a longer property is cut there.
  const xcb_get_property_cookie_t cookie =
      xcb_get_property(connection, 0, static_cast<xcb_window_t>(window->winId()),
                       Atom(connection, name), XCB_GET_PROPERTY_TYPE_ANY, 0, 64);
  const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(connection, cookie, nullptr), &std::free);
  // A missing property replies with format 0, so it ends here too.
  if (!reply || reply->format != 32) return {};
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  // The length is in bytes: 12 bytes give 3 values.
  return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

}  // namespace testsupport
