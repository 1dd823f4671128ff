#include "app/shell/AutomationServer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace glintkey {

namespace {

/// The bytes read from a connection at a time.
constexpr qint64 kReadChunk = 4096;

std::string errnoText(int error) { return std::strerror(error); }

/// Whether an accept failed for want of descriptors or kernel memory: the
/// connection waits in the queue until some are free again.
bool outOfResources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

AutomationServer::AutomationServer(AutomationDispatcher& dispatcher, uid_t allowedUser, QObject* parent)
    : QObject(parent), dispatcher_(dispatcher), allowedUser_(allowedUser) {
  resume_.setSingleShot(true);
  connect(&resume_, &QTimer::timeout, this, [this] {
    takeReserve();
    if (notifier_) notifier_->setEnabled(true);
    accept();
  });
}

AutomationServer::~AutomationServer() { close(); }

void AutomationServer::close() {
  resume_.stop();
  notifier_.reset();
  releaseReserve();
  while (!connections_.empty()) drop(connections_.begin(), /*abort=*/true);
  if (listener_ < 0) return;
  ::close(listener_);
  listener_ = -1;
  // Only the file this server made: a later program may already have put
  // its own in its place.
  struct stat now {};
  if (::lstat(path_.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_)
    ::unlink(path_.c_str());
}

bool AutomationServer::listen(const QString& path) {
  close();
  error_.clear();
  const std::string file = path.toStdString();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (file.empty() || file.size() >= sizeof address.sun_path) {
    error_ = "the socket path is too long: " + file;
    return false;
  }
  std::memcpy(address.sun_path, file.c_str(), file.size() + 1);
  const auto* raw = reinterpret_cast<const sockaddr*>(&address);

  struct stat there {};
  if (::lstat(file.c_str(), &there) == 0) {
    if (!S_ISSOCK(there.st_mode)) {
      error_ = file + " is not a socket; it is left alone";
      return false;
    }
    if (there.st_uid != ::getuid()) {
      error_ = file + " is another user's socket; it is left alone";
      return false;
    }
    // Ours: stale when nobody listens at it any more.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) {
      error_ = "cannot make a socket: " + errnoText(errno);
      return false;
    }
    const int connected = ::connect(probe, raw, sizeof address);
    const int error = errno;
    ::close(probe);
    if (connected == 0 || error == EAGAIN) {
      error_ = "another program listens at " + file;
      return false;
    }
    if (error != ECONNREFUSED) {
      error_ = "cannot tell whether anyone listens at " + file + ": " + errnoText(error);
      return false;
    }
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
      error_ = "cannot remove the stale socket " + file + ": " + errnoText(errno);
      return false;
    }
  } else if (errno != ENOENT) {
    error_ = "cannot look at " + file + ": " + errnoText(errno);
    return false;
  }

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error_ = "cannot make a socket: " + errnoText(errno);
    return false;
  }
  // The file is made with the socket's mode: the user's alone from the
  // start, whatever the umask.
  ::fchmod(fd, S_IRUSR | S_IWUSR);
  struct stat made {};
  if (::bind(fd, raw, sizeof address) != 0 || ::chmod(file.c_str(), S_IRUSR | S_IWUSR) != 0 ||
      ::listen(fd, SOMAXCONN) != 0 || ::lstat(file.c_str(), &made) != 0) {
    error_ = "cannot listen at " + file + ": " + errnoText(errno);
    ::close(fd);
    return false;
  }
  listener_ = fd;
  path_ = file;
  device_ = made.st_dev;
  inode_ = made.st_ino;
  takeReserve();
  notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &AutomationServer::accept);
  return true;
}

std::optional<uid_t> AutomationServer::peerUser(qintptr socketDescriptor) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials) {
    return std::nullopt;
  }
  return credentials.uid;
}

void AutomationServer::takeReserve() {
  for (int& fd : reserve_) {
    if (fd < 0) fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
}

void AutomationServer::releaseReserve() {
  for (int& fd : reserve_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void AutomationServer::pauseAccepting(int error) {
  // Accepting again at once would only spin on the same failure; the
  // socket stays, and the peers wait in its queue.
  if (notifier_) notifier_->setEnabled(false);
  resume_.start(descriptorPause);
  if (toldOutOfDescriptors_) return;
  toldOutOfDescriptors_ = true;
  log("automation socket: cannot accept a connection (" + errnoText(error) + "); trying again every " +
      std::to_string(descriptorPause.count()) + " ms");
}

void AutomationServer::accept() {
  while (listener_ >= 0) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      const int error = errno;
      if (outOfResources(error)) releaseReserve();
      pauseAccepting(error);
      return;
    }
    if (toldOutOfDescriptors_) {
      toldOutOfDescriptors_ = false;
      log("automation socket: accepting connections again");
    }
    // The file's permissions keep other users out already; the credentials
    // make sure, whatever the folder's permissions are.
    if (peerUser(fd) != allowedUser_) {
      ::close(fd);
      continue;
    }
    auto* socket = new QLocalSocket;
    if (!socket->setSocketDescriptor(fd)) {
      delete socket;
      ::close(fd);
      continue;
    }
    // What Qt reads ahead for a connection whose requests wait their turn.
    socket->setReadBufferSize(AutomationDispatcher::maxRequestBytes);
    connections_.push_back(Connection{socket, LineFramer(AutomationDispatcher::maxRequestBytes), {}});
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      const auto found = find(socket);
      if (found == connections_.end()) return;
      read(*found);
      scheduleTurn();
    });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { hungUp(socket); });
    // Bytes that came with the connection are there before any signal.
    if (socket->bytesAvailable() > 0) {
      read(connections_.back());
      scheduleTurn();
    }
  }
}

void AutomationServer::read(Connection& connection) {
  while (connection.queued.size() < maxQueuedRequests && connection.socket->bytesAvailable() > 0) {
    const QByteArray bytes = connection.socket->read(kReadChunk);
    if (bytes.isEmpty()) break;
    for (auto& piece : connection.framer.push(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
      const bool oversized = std::holds_alternative<LineFramer::Oversized>(piece);
      connection.queued.push_back(std::move(piece));
      // Whatever the peer sent after it is not read: the reply says why,
      // and the connection ends once it is written.
      if (oversized) return;
    }
  }
}

void AutomationServer::scheduleTurn() {
  if (turnScheduled_) return;
  turnScheduled_ = true;
  // Queued, not direct: the event loop runs between turns, so other
  // connections' bytes are read and join the next turn.
  QTimer::singleShot(0, this, &AutomationServer::serveTurn);
}

void AutomationServer::serveTurn() {
  turnScheduled_ = false;
  std::vector<QLocalSocket*> turn;
  for (const Connection& connection : connections_) turn.push_back(connection.socket);
  for (QLocalSocket* socket : turn) serveOne(socket);
  bool more = false;
  for (const Connection& connection : connections_) more = more || !connection.queued.empty();
  if (more) scheduleTurn();
}

void AutomationServer::serveOne(QLocalSocket* socket) {
  auto connection = find(socket);
  if (connection == connections_.end()) return;
  if (connection->queued.empty()) {
    if (connection->ended) drop(connection, /*abort=*/false);
    return;
  }
  LineFramer::Piece piece = std::move(connection->queued.front());
  connection->queued.pop_front();
  const auto* line = std::get_if<std::string>(&piece);
  const std::string reply = (line ? dispatcher_.handle(*line) : dispatcher_.oversized()) + "\n";
  // The request may have run anything: look the connection up again.
  connection = find(socket);
  if (connection == connections_.end()) return;
  if (socket->state() == QLocalSocket::ConnectedState)
    socket->write(reply.data(), static_cast<qint64>(reply.size()));
  if (!line) {
    connection->queued.clear();
    if (connection->ended) {
      drop(connection, /*abort=*/false);
      return;
    }
    connections_.erase(connection);
    socket->disconnect(this);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromServer();
    return;
  }
  if (socket->bytesToWrite() > maxUnsentBytes) {
    drop(connection, /*abort=*/true);
    return;
  }
  read(*connection);
  if (connection->ended && connection->queued.empty()) drop(connection, /*abort=*/false);
}

void AutomationServer::hungUp(QLocalSocket* socket) {
  const auto connection = find(socket);
  if (connection == connections_.end()) return;
  connection->ended = true;
  read(*connection);
  if (connection->queued.empty()) {
    drop(connection, /*abort=*/false);
  } else {
    scheduleTurn();
  }
}

void AutomationServer::drop(Connections::iterator connection, bool abort) {
  QLocalSocket* socket = connection->socket;
  connections_.erase(connection);
  socket->disconnect(this);
  if (abort) socket->abort();
  socket->deleteLater();
}

AutomationServer::Connections::iterator AutomationServer::find(QLocalSocket* socket) {
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if (it->socket == socket) return it;
  }
  return connections_.end();
}

}  // namespace glintkey
