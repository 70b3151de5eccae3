#include "scan/crc32.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "core/file_io.h"
#include "scan/crc32_clmul.h"

namespace zp {

namespace {

// Pieces between two looks at the stop request.
constexpr uint64_t kStopCheckBytes = uint64_t{8} << 20;
// Inputs from this size on go through the carry-less multiply folding.
constexpr size_t kClmulMinimum = 256;
// Below this a second thread costs more than it saves.
constexpr uint64_t kParallelThreshold = uint64_t{4} << 20;

std::optional<uint32_t> Crc32Data(const uint8_t* bytes, uint64_t size, uint32_t crc,
                                  const std::atomic<bool>& stop) {
  for (uint64_t done = 0; done < size;) {
    if (stop.load(std::memory_order_relaxed)) return std::nullopt;
    uint64_t n = std::min(size - done, kStopCheckBytes);
    crc = Crc32Update(crc, bytes + done, static_cast<size_t>(n));
    done += n;
  }
  return crc;
}

}  // namespace

uint32_t Crc32Update(uint32_t crc, const uint8_t* bytes, size_t size) {
  // Below a few hundred bytes zlib's tables are as quick.
  if (size >= kClmulMinimum && ClmulCrcAvailable()) {
    size_t bulk = size & ~size_t{15};
    crc = ~ClmulCrcFold(~crc, bytes, bulk);
    bytes += bulk;
    size -= bulk;
  }
  return static_cast<uint32_t>(::crc32_z(crc, bytes, size));
}

uint32_t Crc32Combine(uint32_t crcA, uint32_t crcB, uint64_t lengthB) {
  return static_cast<uint32_t>(::crc32_combine(crcA, crcB, static_cast<z_off_t>(lengthB)));
}

uint32_t Crc32Zeros(uint64_t count) {
  const uint8_t zero = 0;
  uint32_t crc = 0;
  uint32_t piece = Crc32(&zero, 1);  // the CRC of 2^k zeros, k = 0, 1, ...
  uint64_t pieceLength = 1;
  for (; count != 0; count >>= 1) {
    if (count & 1) crc = Crc32Combine(crc, piece, pieceLength);
    if (count > 1) {
      piece = Crc32Combine(piece, piece, pieceLength);
      pieceLength *= 2;
    }
  }
  return crc;
}

std::optional<uint32_t> Crc32Until(const uint8_t* bytes, uint64_t begin, uint64_t end,
                                   std::span<const ByteRange> holes,
                                   const std::atomic<bool>& stop) {
  uint32_t crc = 0;
  uint64_t pos = begin;
  for (const ByteRange& hole : holes) {
    uint64_t from = std::max(hole.begin, pos);
    uint64_t to = std::min(hole.end, end);
    if (from >= to) continue;
    std::optional<uint32_t> data = Crc32Data(bytes + pos, from - pos, crc, stop);
    if (!data) return std::nullopt;
    crc = Crc32Combine(*data, Crc32Zeros(to - from), to - from);
    pos = to;
  }
  return Crc32Data(bytes + pos, end - pos, crc, stop);
}

std::optional<uint32_t> Crc32Parallel(const uint8_t* bytes, uint64_t size,
                                      std::span<const ByteRange> holes,
                                      const std::atomic<bool>& stop) {
  if (size < kParallelThreshold) return Crc32Until(bytes, 0, size, holes, stop);
  uint64_t half = size / 2;
  std::optional<uint32_t> second;
  std::thread worker([&] { second = Crc32Until(bytes, half, size, holes, stop); });
  std::optional<uint32_t> first = Crc32Until(bytes, 0, half, holes, stop);
  worker.join();
  if (!first || !second) return std::nullopt;
  return Crc32Combine(*first, *second, size - half);
}

Result<uint32_t> Crc32OfFile(const std::string& path) {
  // A FIFO or a device would block the open or never end: refused first.
  Result<FileHandle> fd = OpenRegularFile(path, O_RDONLY);
  if (!fd) return fd.status();
  uint8_t buffer[32768];
  uint32_t crc = 0;
  for (;;) {
    ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::Fail(ErrnoMessage("Cannot read", path, errno));
    }
    if (n == 0) break;
    crc = Crc32Update(crc, buffer, static_cast<size_t>(n));
  }
  return crc;
}

}  // namespace zp
