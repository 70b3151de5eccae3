// One running window per user. The first start holds a lock file and
// listens on a local socket; a later start finds the lock taken, sends its
// arguments over the socket, waits until the first one has handled them and
// ends. Lock and socket live in a folder only the user can enter, and the
// socket itself is user-only, so no other user can hand files over.
#pragma once

#include <QStringList>
#include <functional>
#include <string>

#include "core/file_io.h"
#include "core/result.h"

class QLocalServer;
class QObject;

namespace zp::app {

// The name the lock and the socket are derived from.
inline constexpr const char* kInstanceId = "Zorbit+";

// The folder made for the lock and the socket when XDG_RUNTIME_DIR is unset:
// "zorbitp-<uid>" below the user's own cache folder.
inline constexpr const char* kInstanceFolderName = "zorbitp";

// $XDG_RUNTIME_DIR when it is set, else $XDG_CACHE_HOME/zorbitp-<uid> (or
// ~/.cache/zorbitp-<uid> without XDG_CACHE_HOME), created with mode 0700. Fails when the folder is
// not a real folder owned by the user with no access for others.
Result<std::string> DefaultInstanceFolder();

// The socket's path in `folder`: "Zorbit+-<uid>".
QString InstanceSocketPath(const std::string& folder);

// The lock of the first instance: held while this object lives (and
// released by the system when the process dies). Move-only.
class InstanceLock {
 public:
  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  InstanceLock(InstanceLock&&) noexcept = default;
  InstanceLock& operator=(InstanceLock&&) noexcept = default;

  bool held() const { return bool(fd_); }

  // Takes the lock in `folder` without waiting. An object that is not held
  // means another instance runs; a failure means the lock file is unusable.
  static Result<InstanceLock> Take(const std::string& folder);

 private:
  FileHandle fd_;
};

// First instance: removes a socket left by a crash and listens with
// user-only access. `handler` runs on the window's thread with the other
// start's arguments (absolute paths); the other start is told when it has
// returned.
Result<QLocalServer*> ListenForHandOvers(const std::string& folder, QObject* parent,
                                         std::function<void(const QStringList&)> handler);

// Second start: sends `arguments` (made absolute against the current folder)
// and waits until the first instance has handled them.
Status HandOver(const std::string& folder, const QStringList& arguments, int timeoutMs = 30000);

}  // namespace zp::app
