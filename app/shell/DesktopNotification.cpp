#include "app/shell/DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace glintkey {

namespace {

constexpr int kShownMilliseconds = 6000;

}  // namespace

DesktopNotification DesktopNotification::notRunning() {
  return {.summary = "Glintkey is not running",
          .body = "Start Glintkey from your applications menu (or run glintkey), then press the key again."};
}

bool DesktopNotification::send(const DesktopNotification& notification) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("glintkey"));
  call << QStringLiteral("Glintkey") << 0u << QStringLiteral("glintkey")
       << QString::fromStdString(notification.summary) << QString::fromStdString(notification.body)
       << QStringList() << hints << kShownMilliseconds;
  // A daemon that is not there is started by the bus, or the call fails at
  // once; one that hangs costs at most the timeout.
  const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace glintkey
