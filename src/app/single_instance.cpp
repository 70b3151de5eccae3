/*
 * Keeps one running instance per user. DefaultInstanceFolder picks or makes a user-only folder,
 * InstanceLock::Take holds an exclusive non-blocking flock on a lock file there, and the holder
 * then calls ListenForHandOvers on the socket whose path is the lock file's without ".lock". A
 * later start that finds the lock taken calls HandOver: it sends its arguments as one
 * length-prefixed QDataStream frame and waits for a one-byte reply. The listener keeps one buffer
 * per connection until a whole frame has arrived, runs the shared handler, replies and
 * disconnects.
 */
#include "app/single_instance.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDataStream>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace zp::app {
namespace {

// A hand-over: a 32-bit length, then the arguments as a QDataStream string
// list. The reply is one byte once they have been handled.
constexpr qint64 kMaxMessage = 1 << 20;
// HandOver only checks that some byte arrives, not its value.
constexpr char kHandledReply = 'H';

// lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test instead of
// being checked through.
Status CheckPrivateFolder(const std::string& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0)
    return Status::Fail(ErrnoMessage("Cannot use", folder, errno));
  if (!S_ISDIR(st.st_mode)) return Status::Fail("Not a folder: \"" + folder + "\"");
  if (st.st_uid != ::geteuid()) return Status::Fail("Not owned by this user: \"" + folder + "\"");
  // Any group or other permission bit fails the check: 0700 passes, 0750 does not.
  if (st.st_mode & (S_IRWXG | S_IRWXO)) {
    return Status::Fail("Open to other users: \"" + folder + "\"");
  }
  return Status::Ok();
}

// The head is the body's byte count as a quint32, so the frame of a 10-byte body is 14 bytes.
QByteArray Frame(const QStringList& list) {
  QByteArray body;
  QDataStream out(&body, QIODevice::WriteOnly);
  out << list;
  QByteArray framed;
  QDataStream head(&framed, QIODevice::WriteOnly);
  head << quint32(body.size());
  return framed + body;
}

// Reads a complete frame out of `buffer`; false while it is incomplete.
bool Unframe(QByteArray& buffer, QStringList& list, bool& bad) {
  // Nothing is consumed here; after a success the caller clears the whole buffer. A size over
  // kMaxMessage sets `bad` as soon as the 4-byte head is in, without waiting for the body.
  if (buffer.size() < 4) return false;
  quint32 size = 0;
  QDataStream head(buffer.left(4));
  head >> size;
  if (qint64(size) > kMaxMessage) {
    bad = true;
    return false;
  }
  if (buffer.size() < 4 + qint64(size)) return false;
  QDataStream in(buffer.mid(4, size));
  in >> list;
  bad = in.status() != QDataStream::Ok;
  return !bad;
}

}  // namespace

Result<std::string> DefaultInstanceFolder() {
  std::string folder;
  // Values that do not start with '/' are ignored. A runtime folder is used as it is, with no
  // subfolder, but it still has to pass CheckPrivateFolder.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    folder = runtime;
  } else {
    // Below the user's own cache folder: a shared folder such as /tmp lets
    // another user create the name first.
    std::string cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
      cache = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
      cache = std::string(home) + "/.cache";
    } else if (const passwd* pw = ::getpwuid(::geteuid());
               pw && pw->pw_dir && pw->pw_dir[0] == '/') {
      cache = std::string(pw->pw_dir) + "/.cache";
    } else {
      return Status::Fail(
          "No folder for the single-instance lock: neither XDG_RUNTIME_DIR, "
          "XDG_CACHE_HOME nor HOME is set");
    }
    if (Status made = MakeDirs(cache); !made) return made;
    folder = cache + "/" + kInstanceFolderName + "-" + std::to_string(::geteuid());
    // A folder that already exists is accepted here; its owner and mode are checked by
    // CheckPrivateFolder below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      return Status::Fail(ErrnoMessage("Cannot create", folder, errno));
    }
  }
  Status ok = CheckPrivateFolder(folder);
  if (!ok) return ok;
  return folder;
}

QString InstanceSocketPath(const std::string& folder) {
  return QString::fromStdString(folder) +
         QStringLiteral("/%1-%2").arg(QLatin1String(kInstanceId)).arg(::geteuid());
}

Result<InstanceLock> InstanceLock::Take(const std::string& folder) {
  const std::string path = InstanceSocketPath(folder).toStdString() + ".lock";
  // O_NOFOLLOW makes the open fail when the lock path is a symbolic link. The descriptor is kept
  // for as long as the lock is held.
  FileHandle fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return Status::Fail(ErrnoMessage("Cannot open the lock", path, errno));
  InstanceLock lock;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    // A lock without a descriptor is the "another instance runs" answer, not a failure.
    if (err == EWOULDBLOCK) return lock;  // another instance holds it
    return Status::Fail(ErrnoMessage("Cannot lock", path, err));
  }
  lock.fd_ = std::move(fd);
  return lock;
}

Result<QLocalServer*> ListenForHandOvers(const std::string& folder, QObject* parent,
                                         std::function<void(const QStringList&)> handler) {
  const QString path = InstanceSocketPath(folder);
  // Only the lock holder gets here, so a socket file is one a crash left.
  QLocalServer::removeServer(path);
  // The server is owned by `parent`; it is deleted here only when listen fails.
  auto* server = new QLocalServer(parent);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(path)) {
    const std::string reason = server->errorString().toStdString();
    delete server;
    return Status::Fail("Cannot listen on \"" + path.toStdString() + "\": " + reason);
  }
  // The handler is shared so that every connection's lambda can still call it after this function
  // has returned.
  auto shared = std::make_shared<std::function<void(const QStringList&)>>(std::move(handler));
  QObject::connect(server, &QLocalServer::newConnection, server, [server, shared] {
    while (QLocalSocket* socket = server->nextPendingConnection()) {
      auto buffer = std::make_shared<QByteArray>();
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer, shared] {
        buffer->append(socket->readAll());
        QStringList arguments;
        bool bad = false;
        if (!Unframe(*buffer, arguments, bad)) {
          // An incomplete frame waits for the next readyRead. A bad frame drops the connection
          // with no reply, so the sender's wait for the reply fails.
          if (bad) socket->abort();
          return;
        }
        buffer->clear();
        (*shared)(arguments);
        socket->write(&kHandledReply, 1);
        socket->flush();
        socket->disconnectFromServer();
      });
    }
  });
  return server;
}

Status HandOver(const std::string& folder, const QStringList& arguments, int timeoutMs) {
  QStringList absolute;
  for (const QString& a : arguments) absolute << QFileInfo(a).absoluteFilePath();
  const QString path = InstanceSocketPath(folder);
  QDeadlineTimer deadline(timeoutMs);
  QLocalSocket socket;
  // The first instance may still be starting: it takes the lock before it
  // listens.
  for (;;) {
    // Each try waits up to 500 ms and then 100 ms more, so the last try can end somewhat past the
    // deadline.
    socket.connectToServer(path);
    if (socket.waitForConnected(500)) break;
    if (deadline.hasExpired()) {
      return Status::Fail("Cannot reach the running Zorbit+ at \"" + path.toStdString() +
                          "\": " + socket.errorString().toStdString());
    }
    QThread::msleep(100);
  }
  socket.write(Frame(absolute));
  // The wait is at least 1 ms, so an expired deadline gives a short wait rather than a negative
  // count, which Qt takes as no timeout.
  if (!socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())))) {
    return Status::Fail("Cannot send to the running Zorbit+: " +
                        socket.errorString().toStdString());
  }
  while (socket.bytesAvailable() < 1) {
    if (!socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
      return Status::Fail("The running Zorbit+ did not answer: " +
                          socket.errorString().toStdString());
    }
  }
  return Status::Ok();
}

}  // namespace zp::app
