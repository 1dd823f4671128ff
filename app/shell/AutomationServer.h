#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <unordered_map>

#include "automation/AutomationDispatcher.h"
#include "automation/LineFramer.h"

namespace glintkey {

/// The running program's automation socket: a local socket that only its
/// own user may use (the file is the user's alone, and each peer's user is
/// checked from the socket's credentials), reading one request per line and
/// writing one reply per line. The requests themselves are the dispatcher's
/// business; this is only the socket. Main thread only.
class AutomationServer final : public QObject {
 public:
  /// Replies not yet taken by a peer beyond this many bytes end its
  /// connection: a peer that only writes cannot make us hold everything.
  static constexpr qint64 maxUnsentBytes = 16 * 1024 * 1024;

  /// `allowedUser`: the only user whose connections are served.
  explicit AutomationServer(AutomationDispatcher& dispatcher, uid_t allowedUser = ::getuid(),
                            QObject* parent = nullptr);
  ~AutomationServer() override;

  /// Listens at `path`, taking over a socket file that a program which
  /// crashed left behind. False when it cannot listen.
  bool listen(const QString& path);
  /// The user of the peer of a connected local socket; none when the system
  /// does not tell.
  static std::optional<uid_t> peerUser(qintptr socketDescriptor);

 private:
  void accept();
  void read(QLocalSocket* peer);
  void drop(QLocalSocket* peer);

  AutomationDispatcher& dispatcher_;
  uid_t allowedUser_;
  QLocalServer server_;
  std::unordered_map<QLocalSocket*, LineFramer> framers_;
};

}  // namespace glintkey
