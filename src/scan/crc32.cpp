#include "scan/crc32.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace zp {

namespace {

// Pieces between two looks at the stop request.
constexpr uint64_t kStopCheckBytes = uint64_t{8} << 20;
// Below this a second thread costs more than it saves.
constexpr uint64_t kParallelThreshold = uint64_t{4} << 20;

}  // namespace

std::optional<uint32_t> Crc32Until(const uint8_t* bytes, uint64_t size,
                                   const std::atomic<bool>& stop) {
  uint32_t crc = 0;
  for (uint64_t done = 0; done < size;) {
    if (stop.load(std::memory_order_relaxed)) return std::nullopt;
    uint64_t n = std::min(size - done, kStopCheckBytes);
    crc = Crc32Update(crc, bytes + done, static_cast<size_t>(n));
    done += n;
  }
  return crc;
}

uint32_t Crc32Update(uint32_t crc, const uint8_t* bytes, size_t size) {
  return static_cast<uint32_t>(::crc32_z(crc, bytes, size));
}

std::optional<uint32_t> Crc32Parallel(const uint8_t* bytes, uint64_t size,
                                      const std::atomic<bool>& stop) {
  if (size < kParallelThreshold) return Crc32Until(bytes, size, stop);
  uint64_t half = size / 2;
  std::optional<uint32_t> second;
  std::thread worker([&] { second = Crc32Until(bytes + half, size - half, stop); });
  std::optional<uint32_t> first = Crc32Until(bytes, half, stop);
  worker.join();
  if (!first || !second) return std::nullopt;
  return static_cast<uint32_t>(::crc32_combine(*first, *second, static_cast<z_off_t>(size - half)));
}

Result<uint32_t> Crc32OfFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Status::Fail(ErrnoMessage("Cannot open", path, errno));
  uint8_t buffer[32768];
  uint32_t crc = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Status::Fail(ErrnoMessage("Cannot read", path, err));
    }
    if (n == 0) break;
    crc = Crc32Update(crc, buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return crc;
}

}  // namespace zp
