#include "app/shell/QtMainLoop.h"

#include <QMetaObject>
#include <utility>

namespace glintkey {

namespace {

// A notifier can be dropped from inside its own activation (a callback that
// unwatches its fd); deleting it there would pull it out from under Qt.
void deleteNotifierLater(QSocketNotifier* notifier) {
  notifier->setEnabled(false);
  notifier->disconnect();
  notifier->deleteLater();
}

}  // namespace

QtMainLoop::QtMainLoop() = default;

QtMainLoop::~QtMainLoop() = default;

void QtMainLoop::watch(int fd, std::function<void()> onReadable) {
  if (auto it = watched_.find(fd); it != watched_.end()) {
    *it->second.callback = std::move(onReadable);
    return;
  }
  auto callback = std::make_shared<std::function<void()>>(std::move(onReadable));
  Watch entry{{new QSocketNotifier(fd, QSocketNotifier::Read), &deleteNotifierLater}, callback};
  // A copy runs, so a callback that unwatches or rewatches its own fd does
  // not destroy itself while running.
  QObject::connect(entry.notifier.get(), &QSocketNotifier::activated, &context_, [callback] {
    const std::function<void()> run = *callback;
    if (run) run();
  });
  watched_.emplace(fd, std::move(entry));
}

void QtMainLoop::unwatch(int fd) { watched_.erase(fd); }

void QtMainLoop::post(std::function<void()> job) {
  QMetaObject::invokeMethod(
      &context_, [job = std::move(job)] { job(); }, Qt::QueuedConnection);
}

}  // namespace glintkey
