#include "app/shell/AutomationServer.h"

#include <sys/socket.h>

#include <utility>

namespace glintkey {

AutomationServer::AutomationServer(AutomationDispatcher& dispatcher, uid_t allowedUser, QObject* parent)
    : QObject(parent), dispatcher_(dispatcher), allowedUser_(allowedUser) {
  connect(&server_, &QLocalServer::newConnection, this, &AutomationServer::accept);
}

AutomationServer::~AutomationServer() {
  for (auto& [peer, framer] : framers_) {
    peer->disconnect(this);
    peer->abort();
    delete peer;
  }
  framers_.clear();
  // Closing removes the socket file.
  server_.close();
}

bool AutomationServer::listen(const QString& path) {
  // A socket left by a program that crashed answers nobody: take it over.
  QLocalServer::removeServer(path);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  return server_.listen(path);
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

void AutomationServer::accept() {
  while (QLocalSocket* peer = server_.nextPendingConnection()) {
    // The file's permissions keep other users out already; the credentials
    // make sure, whatever the folder's permissions are.
    if (peerUser(peer->socketDescriptor()) != allowedUser_) {
      peer->abort();
      peer->deleteLater();
      continue;
    }
    // The server no longer owns the socket: this does, until it is dropped.
    peer->setParent(nullptr);
    framers_.emplace(peer, LineFramer(AutomationDispatcher::maxRequestBytes));
    connect(peer, &QLocalSocket::readyRead, this, [this, peer] { read(peer); });
    connect(peer, &QLocalSocket::disconnected, this, [this, peer] { drop(peer); });
    // Bytes that came with the connection are there before any signal.
    if (peer->bytesAvailable() > 0) read(peer);
  }
}

void AutomationServer::read(QLocalSocket* peer) {
  const auto found = framers_.find(peer);
  if (found == framers_.end()) return;
  const QByteArray bytes = peer->readAll();
  for (auto& piece :
       found->second.push(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
    if (const auto* line = std::get_if<std::string>(&piece)) {
      const std::string reply = dispatcher_.handle(*line) + "\n";
      peer->write(reply.data(), static_cast<qint64>(reply.size()));
      continue;
    }
    // Whatever else the peer sent with it is not read: the reply says why,
    // and the connection ends once it is written.
    const std::string reply = dispatcher_.oversized() + "\n";
    peer->write(reply.data(), static_cast<qint64>(reply.size()));
    framers_.erase(peer);
    peer->disconnectFromServer();
    return;
  }
  if (peer->bytesToWrite() > maxUnsentBytes) {
    framers_.erase(peer);
    peer->abort();
    peer->deleteLater();
  }
}

void AutomationServer::drop(QLocalSocket* peer) {
  framers_.erase(peer);
  peer->deleteLater();
}

}  // namespace glintkey
