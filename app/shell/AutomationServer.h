#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "automation/AutomationDispatcher.h"
#include "automation/LineFramer.h"

namespace glintkey {

/// The running program's automation socket: a local socket that only its
/// own user may use (the file is the user's alone, and each peer's user is
/// checked from the socket's credentials), reading one request per line and
/// writing one reply per line. The requests themselves are the dispatcher's
/// business; this is only the socket. Main thread only.
///
/// Connections are served in turns, one request each per turn, with the
/// event loop running between turns: a peer that sends a flood of requests
/// delays each other peer by at most one request per turn, and only a few
/// of its requests are read ahead. When the process runs out of file
/// descriptors, new connections wait in the socket's queue for a while
/// instead; the socket itself is kept.
class AutomationServer final : public QObject {
 public:
  /// Replies not yet taken by a peer beyond this many bytes end its
  /// connection: a peer that only writes cannot make us hold everything.
  static constexpr qint64 maxUnsentBytes = 16 * 1024 * 1024;
  /// Requests read ahead of the one being served, per connection.
  static constexpr std::size_t maxQueuedRequests = 8;
  /// How long no connection is accepted once descriptors ran out.
  static constexpr std::chrono::milliseconds descriptorPause{500};

  /// `allowedUser`: the only user whose connections are served.
  explicit AutomationServer(AutomationDispatcher& dispatcher, uid_t allowedUser = ::getuid(),
                            QObject* parent = nullptr);
  ~AutomationServer() override;

  /// Where problems with the socket are told (no descriptors left, a file
  /// in the way); nowhere unless set.
  void setLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

  /// Listens at `path`, taking over a socket of this user's that nobody
  /// listens at any more (left by a program that crashed). Anything else at
  /// the path is left alone: a file or link that is no socket, another
  /// user's socket, a socket someone still listens at. False when it cannot
  /// listen; `error()` says why.
  bool listen(const QString& path);
  /// Why the last `listen` failed; empty after one that succeeded.
  const std::string& error() const { return error_; }
  /// The user of the peer of a connected local socket; none when the system
  /// does not tell.
  static std::optional<uid_t> peerUser(qintptr socketDescriptor);

 private:
  struct Connection {
    QLocalSocket* socket;
    LineFramer framer;
    std::deque<LineFramer::Piece> queued;
    /// The peer hung up: what it sent before is still served, then the
    /// connection goes.
    bool ended = false;
  };
  using Connections = std::list<Connection>;

  void close();
  void accept();
  void pauseAccepting(int error);
  void takeReserve();
  void releaseReserve();
  void read(Connection& connection);
  void scheduleTurn();
  void serveTurn();
  /// Serves the first request `socket`'s connection has queued.
  void serveOne(QLocalSocket* socket);
  void hungUp(QLocalSocket* socket);
  void drop(Connections::iterator connection, bool abort);
  Connections::iterator find(QLocalSocket* socket);
  void log(const std::string& message) const {
    if (log_) log_(message);
  }

  AutomationDispatcher& dispatcher_;
  uid_t allowedUser_;
  std::function<void(const std::string&)> log_;
  std::string error_;
  int listener_ = -1;
  std::string path_;
  /// The socket file as made, so that only that one is removed at the end.
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::unique_ptr<QSocketNotifier> notifier_;
  /// Descriptors held back while accepting, let go when the process runs
  /// out: what runs meanwhile (the log, this server's own pause) still
  /// finds a few.
  int reserve_[2] = {-1, -1};
  QTimer resume_;
  bool turnScheduled_ = false;
  /// Running out of descriptors has been told and not yet got over.
  bool toldOutOfDescriptors_ = false;
  Connections connections_;
};

}  // namespace glintkey
