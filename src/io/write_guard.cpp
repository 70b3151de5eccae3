/*
 * Guards writes to a container. ContainerLock polls a non-blocking exclusive flock on a read-write
 * descriptor. SignalHold defers SIGINT and SIGTERM across nested holds and re-raises the last one
 * when the outermost hold ends. ScratchFile makes flock-held files with six-character random
 * suffixes, and the RemoveStale functions delete scratch files that earlier runs left behind. The
 * clean-up trusts these locks: a scratch file counts as left over only when nobody holds an flock
 * on it and it is older than a cutoff, such as the moment the container lock was taken.
 */
#include "io/write_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "core/work_folder.h"

namespace zp {

namespace {

// Retry interval for a busy lock; signals and the cancel flag are rechecked at the same rate.
constexpr int kLockPollMilliseconds = 20;

// What follows a container's name in the name of its journal's scratch file.
constexpr const char* kJournalScratchMiddle = ".zpjournal.";

// --- Signal hold -------------------------------------------------------------

constexpr int kHeldSignals[] = {SIGINT, SIGTERM};

// Guards only installing and restoring; the handler itself touches nothing but gArrived.
std::mutex gHoldMutex;
// Number of live SignalHold objects; only the first installs handlers and only the last restores
// them.
int gHoldDepth = 0;
// Dispositions saved at install and restored by the outermost destructor; gInstalled says which
// slots hold one.
struct sigaction gSaved[2];
bool gInstalled[2] = {false, false};
// Number of the last held signal that arrived, or 0 for none; a later signal overwrites an earlier
// one.
std::atomic<int> gArrived{0};

// Handler for held signals. It only records the number and leaves the reaction to the destructor.
void RememberSignal(int signo) {
  gArrived.store(signo, std::memory_order_relaxed);
}

// Strictly earlier, so a file stamped exactly at the cutoff is not older and is kept.
bool Older(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// True when a name is one of this program's scratch names for `base`:
// base + six characters of mkstemp.
bool IsScratchName(std::string_view name, std::string_view base) {
  // The alphabet matches kChars in ScratchFile::Create. Example: base ".disc.bin.bak." accepts
  // ".disc.bin.bak.Ab12cd" but rejects a five-character suffix or one containing '_'.
  constexpr size_t kRandom = 6;
  if (name.size() != base.size() + kRandom || name.substr(0, base.size()) != base) return false;
  for (char c : name.substr(base.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Removes `name` in `folder` when it is a regular file (not followed when a
// link), changed before `since` and nobody holds an flock on it.
void RemoveIfStale(const std::string& folder, const std::string& name, const struct timespec& since,
                   const Notice& notice) {
  const std::string path = folder + name;
  // O_NOFOLLOW makes a symbolic link fail to open, so nothing is ever removed through a link.
  // O_NONBLOCK keeps open from hanging on a FIFO.
  FileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd) return;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !Older(st.st_mtim, since)) return;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;  // a live run's file
  // The name must still be the file just checked.
  struct stat now {};
  // Between open and unlink the name could be replaced by another file. Comparing the name's
  // device and inode with the opened file's leaves a replaced name alone.
  if (::lstat(path.c_str(), &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev)
    return;
  // The exclusive lock is still held during the unlink and is released when fd closes.
  if (::unlink(path.c_str()) != 0) return;
  if (notice) notice("A leftover scratch file \"" + path + "\" was removed");
}

// True when `name` is "." + something + `middle` + six characters of mkstemp;
// `container` receives the something.
bool IsScratchOfAny(std::string_view name, std::string_view middle, std::string* container) {
  constexpr size_t kRandom = 6;
  // Needs at least the '.', one container character, the middle and six random characters.
  if (name.size() < 2 + middle.size() + kRandom || name[0] != '.') return false;
  // Example: ".disc.bin.bak.Ab12cd" (20 characters) with middle ".bak." gives at = 20 - 6 - 5 = 9.
  // The middle matches at 9, and container becomes "disc.bin".
  const size_t at = name.size() - kRandom - middle.size();
  if (name.substr(at, middle.size()) != middle ||
      !IsScratchName(name, name.substr(0, at + middle.size())))
    return false;
  if (container) *container = std::string(name.substr(1, at - 1));
  return true;
}

// Wall-clock time, comparable with a file's st_mtim, unlike the steady clock used to time the lock
// wait.
struct timespec Now() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

void RemoveStaleIn(const std::string& folder, const std::vector<std::string>& bases,
                   const std::vector<std::string>& exact, const struct timespec& since,
                   const Notice& notice) {
  // An empty folder means the current one. Names are joined to folder by plain concatenation when
  // they are removed.
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  std::vector<std::string> found;
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    bool ours = false;
    for (const std::string& b : bases) ours = ours || IsScratchName(name, b);
    for (const std::string& x : exact) ours = ours || name == x;
    if (ours) found.emplace_back(name);
  }
  ::closedir(dir);
  // Names are gathered first, so no file is unlinked while readdir is still walking the folder.
  for (const std::string& name : found) RemoveIfStale(folder, name, since, notice);
}

}  // namespace

// --- Lock ----------------------------------------------------------------------

Result<ContainerLock> ContainerLock::Acquire(const std::string& path, const LockOptions& options) {
  // Opened read-write, so a container that cannot be written fails before any lock wait.
  Result<FileHandle> fd = OpenRegularFile(path, O_RDWR);
  if (!fd) {
    const std::string& m = fd.message();
    const std::string head = "Cannot open \"" + path + "\": ";
    // Strips OpenRegularFile's own "Cannot open" prefix, so the message is rebuilt once with "for
    // writing" rather than nested.
    const std::string reason = m.rfind(head, 0) == 0 ? m.substr(head.size()) : m;
    if (reason == "not a regular file")
      return Status::Fail("Cannot open \"" + path + "\" for writing: not a regular file");
    return Status::Fail("Cannot open for writing \"" + path + "\": " + reason);
  }
  ContainerLock lock;
  lock.fd_ = std::move(*fd);
  lock.path_ = path;
  const auto start = std::chrono::steady_clock::now();
  bool told = false;
  // Polled rather than blocking, so the wait can end on wait being false, a held signal or the
  // cancel flag.
  while (::flock(lock.fd_.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK)
      return Status::Fail(ErrnoMessage("Cannot lock", path, errno) + "; nothing was written");
    if (!options.wait)
      return Status::Fail("Cannot write \"" + path +
                          "\": another program is writing it; nothing was written");
    if (SignalHold::Arrived())
      return Status::Fail("Cannot write \"" + path +
                          "\": interrupted while another program was writing it; nothing was "
                          "written");
    if (options.cancel && options.cancel->load())
      return Status::Fail("Cannot write \"" + path +
                          "\": stopped while another program was writing it; nothing was written");
    const auto waited = std::chrono::steady_clock::now() - start;
    // The notice is sent only once, after kLockQuietMilliseconds of waiting; a lock freed sooner
    // produces no notice.
    if (!told && waited >= std::chrono::milliseconds(kLockQuietMilliseconds)) {
      told = true;
      if (options.notice)
        options.notice("Waiting for another program to finish writing \"" + path + "\"...");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMilliseconds));
  }
  ::clock_gettime(CLOCK_REALTIME, &lock.since_);
  return lock;
}

// --- Signal hold -------------------------------------------------------------

SignalHold::SignalHold() {
  std::lock_guard<std::mutex> guard(gHoldMutex);
  // Nested holds only count. The first hold clears gArrived and installs the handlers, so a signal
  // recorded before the hold is forgotten.
  if (gHoldDepth++ > 0) return;
  gArrived.store(0);
  for (int i = 0; i < 2; ++i) {
    struct sigaction current {};
    gInstalled[i] = false;
    if (::sigaction(kHeldSignals[i], nullptr, &current) != 0) continue;
    // An ignored signal stays ignored. With SA_SIGINFO the handler field holds sa_sigaction, so
    // the SIG_IGN test applies only without that flag.
    if (current.sa_handler == SIG_IGN && !(current.sa_flags & SA_SIGINFO)) continue;
    struct sigaction hold {};
    hold.sa_handler = RememberSignal;
    // SA_RESTART resumes most interrupted system calls, so the write path rarely sees EINTR from a
    // held signal. The full mask keeps the handler from being interrupted.
    hold.sa_flags = SA_RESTART;
    sigfillset(&hold.sa_mask);
    if (::sigaction(kHeldSignals[i], &hold, &gSaved[i]) == 0) gInstalled[i] = true;
  }
}

bool SignalHold::Arrived() {
  return gArrived.load() != 0;
}

SignalHold::~SignalHold() {
  std::lock_guard<std::mutex> guard(gHoldMutex);
  // Only the last hold restores. Handlers are restored before the raise, so the signal meets its
  // earlier disposition, which may end the process.
  if (--gHoldDepth > 0) return;
  for (int i = 0; i < 2; ++i)
    if (gInstalled[i]) ::sigaction(kHeldSignals[i], &gSaved[i], nullptr);
  // exchange reads and clears in one step, so a later hold starts clean if the restored
  // disposition returns.
  if (int signo = gArrived.exchange(0); signo != 0) ::raise(signo);
}

// --- Scratch files -------------------------------------------------------------

Result<ScratchFile> ScratchFile::Create(const std::string& stem) {
  ScratchFile f;
  // The file is made nameless, locked, and only then given its name: the
  // clean-up of another run never sees it unlocked.
  const std::string folder = FolderPart(stem);
  // O_TMPFILE makes a nameless file in the folder. Where that is unsupported, the open fails and
  // the mkostemp path below is used.
  FileHandle anonymous(
      ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (anonymous && ::flock(anonymous.get(), LOCK_EX | LOCK_NB) == 0) {
    // linkat through /proc/self/fd with AT_SYMLINK_FOLLOW gives the nameless, already locked file
    // its name.
    const std::string self = "/proc/self/fd/" + std::to_string(anonymous.get());
    constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device rng;
    // Up to 100 random names are tried while each one already exists. Any other link error falls
    // through to mkostemp, and the nameless file disappears when anonymous closes.
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = stem;
      for (int i = 0; i < 6; ++i) name += kChars[rng() % (sizeof kChars - 1)];
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        f.fd_ = std::move(anonymous);
        f.path_ = name;
        return f;
      }
      if (errno != EEXIST) break;
    }
  }
  // File systems without nameless files: the name comes first, the lock a
  // moment later.
  std::string pattern = stem + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  f.fd_ = FileHandle(::mkostemp(name.data(), O_CLOEXEC));
  if (!f.fd_) return Status::Fail(ErrnoMessage("Cannot create", pattern, errno));
  f.path_ = name.data();
  ::flock(f.fd_.get(), LOCK_EX | LOCK_NB);
  return f;
}

ScratchFile::ScratchFile(ScratchFile&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)) {
  // Clearing the moved-from path leaves the unlinking to the new owner alone.
  other.path_.clear();
}

ScratchFile::~ScratchFile() {
  // The unlink runs before fd_ closes, so the lock is held until the name is gone. A renamed file
  // has an empty path and is kept.
  if (!path_.empty()) ::unlink(path_.c_str());
}

Status ScratchFile::Write(std::span<const uint8_t> bytes) {
  // Truncating first means a shorter write leaves no old tail; the fsync makes the bytes durable
  // before Write returns.
  if (::ftruncate(fd_.get(), 0) != 0)
    return Status::Fail(ErrnoMessage("Cannot write", path_, errno));
  if (Status s = PwriteAll(fd_.get(), bytes, 0, path_); !s) return s;
  if (::fsync(fd_.get()) != 0) return Status::Fail(ErrnoMessage("Cannot write", path_, errno));
  return Status::Ok();
}

Status ScratchFile::RenameTo(const std::string& target) {
  if (::rename(path_.c_str(), target.c_str()) != 0)
    return Status::Fail(ErrnoMessage("Cannot create", target, errno));
  // Cleared so the destructor does not unlink the target; the folder sync then makes the rename
  // itself durable.
  path_.clear();
  return SyncFolderOf(target);
}

Status SyncFolderOf(const std::string& path) {
  std::string folder = FolderPart(path);
  FileHandle dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return Status::Fail(ErrnoMessage("Cannot open folder", folder, errno));
  // EINVAL means the file system cannot sync a folder, and that is not treated as a failure.
  if (::fsync(dir.get()) != 0 && errno != EINVAL)
    return Status::Fail(ErrnoMessage("Cannot flush folder", folder, errno));
  return Status::Ok();
}

// Backup and journal scratch files sit beside the container. Presave files sit in the work folder
// and match the "presave." prefix or kPresaveFile exactly.
void RemoveStaleScratch(const std::string& container, const std::string& workFolder,
                        const struct timespec& lockSince, const Notice& notice) {
  const std::string name = FileNamePart(container);
  RemoveStaleIn(FolderPart(container), {"." + name + ".bak.", "." + name + kJournalScratchMiddle},
                {}, lockSince, notice);
  if (workFolder.empty()) return;
  std::string folder = workFolder;
  // RemoveStaleIn joins names by concatenation, so the separator is added here.
  if (folder.back() != '/') folder += '/';
  RemoveStaleIn(folder, {"presave."}, {kPresaveFile}, lockSince, notice);
}

void RemoveStaleScratchBeside(const std::string& container, const Notice& notice) {
  static std::mutex looked;
  static std::map<std::string, struct timespec> seen;  // folder: its change time when looked at
  const std::string folder = FolderPart(container);
  const std::string shown = folder.empty() ? "." : folder;
  struct stat dirStat {};
  if (::stat(shown.c_str(), &dirStat) != 0) return;
  {
    std::lock_guard<std::mutex> guard(looked);
    auto it = seen.find(shown);
    // A folder whose modification time is unchanged since the last look has gained or lost no
    // names, so it is skipped. The cache is kept per process.
    if (it != seen.end() && it->second.tv_sec == dirStat.st_mtim.tv_sec &&
        it->second.tv_nsec == dirStat.st_mtim.tv_nsec)
      return;
    seen[shown] = dirStat.st_mtim;
  }
  std::set<std::string> containers;  // named by the scratch files found
  if (DIR* dir = ::opendir(shown.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      std::string name;
      if (IsScratchOfAny(e->d_name, ".bak.", &name) ||
          IsScratchOfAny(e->d_name, kJournalScratchMiddle, &name))
        containers.insert(name);
    }
    ::closedir(dir);
  }
  for (const std::string& name : containers) {
    // A writer holds its container's lock from before its scratch files
    // exist until they are gone: while the lock is free, they are leftovers.
    const std::string path = folder + name;
    // Opened read-only, so testing the container's lock needs no write permission.
    FileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A shared lock is granted only while no writer holds the exclusive one. It stays held until
    // fd closes at the end of the iteration, which keeps a writer from starting meanwhile, so
    // Now() can serve as the cutoff.
    if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) continue;
    RemoveStaleIn(folder, {"." + name + ".bak.", "." + name + kJournalScratchMiddle}, {}, Now(),
                  notice);
  }
}

// Each output folder is scanned once per process for names of the form "." + something + extension
// + "." + six characters.
void RemoveStaleOutputScratch(const std::string& folder, const std::string& extension,
                              const Notice& notice) {
  static std::mutex looked;
  static std::set<std::string> seen;
  std::string f = folder.empty() ? "./" : folder;
  if (f.back() != '/') f += '/';
  {
    std::lock_guard<std::mutex> guard(looked);
    if (!seen.insert(f).second) return;
  }
  // A live writer's scratch file carries an flock from a moment after it
  // is made; one that old is either locked or left behind.
  constexpr time_t kGraceSeconds = 2;
  // Example: a scan at time T removes only unlocked files last changed before T minus 2 seconds.
  struct timespec since = Now();
  since.tv_sec -= kGraceSeconds;
  const std::string middle = extension + ".";
  std::vector<std::string> found;
  if (DIR* dir = ::opendir(f.c_str())) {
    while (dirent* e = ::readdir(dir))
      if (IsScratchOfAny(e->d_name, middle, nullptr)) found.emplace_back(e->d_name);
    ::closedir(dir);
  }
  for (const std::string& name : found) RemoveIfStale(f, name, since, notice);
}

}  // namespace zp
