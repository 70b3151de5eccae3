#include "scan/crc32.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <vector>

#include "core/file_io.h"
#include "scan/crc32_clmul.h"

namespace zp {

namespace {

// One sequential pass through a reused buffer, as cat reads.
constexpr size_t kFileBufferSize = 512 * 1024;
// Inputs from this size on go through the carry-less multiply folding.
constexpr size_t kClmulMinimum = 256;

// The fold takes whole 16-byte blocks, at least four of them.
constexpr size_t kFoldMinimum = 64;

// The bytes from `minimum` on, in whole blocks, through the fold (in
// 512-bit registers when `wide`), the rest through zlib's tables.
uint32_t FoldThenTable(uint32_t crc, const uint8_t* bytes, size_t size, size_t minimum, bool wide) {
  if (size >= minimum) {
    size_t bulk = size & ~size_t{15};
    crc = ~ClmulCrcFold(~crc, bytes, bulk, wide);
    bytes += bulk;
    size -= bulk;
  }
  return static_cast<uint32_t>(::crc32_z(crc, bytes, size));
}

}  // namespace

uint32_t Crc32Update(uint32_t crc, const uint8_t* bytes, size_t size) {
  // Below a few hundred bytes zlib's tables are as quick.
  if (!ClmulCrcAvailable()) return static_cast<uint32_t>(::crc32_z(crc, bytes, size));
  return FoldThenTable(crc, bytes, size, kClmulMinimum, true);
}

bool CrcKernelAvailable(CrcKernel kernel) {
  switch (kernel) {
    case CrcKernel::kTable:
      return true;
    case CrcKernel::kPclmul:
      return ClmulCrcAvailable();
    case CrcKernel::kVpclmul:
      return WideClmulCrcAvailable();
  }
  return false;
}

uint32_t Crc32UpdateWith(CrcKernel kernel, uint32_t crc, const uint8_t* bytes, size_t size) {
  if (kernel == CrcKernel::kTable) return static_cast<uint32_t>(::crc32_z(crc, bytes, size));
  return FoldThenTable(crc, bytes, size, kFoldMinimum, kernel == CrcKernel::kVpclmul);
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

Result<std::optional<uint32_t>> Crc32OfOpenFile(int fd, const std::string& path,
                                                std::optional<uint64_t> size,
                                                std::string_view whenShort,
                                                const WorkProgress& progress) {
  std::vector<uint8_t> buffer(kFileBufferSize);
  uint32_t crc = 0;
  for (uint64_t at = 0;;) {
    if (progress.IsCancelled()) return std::optional<uint32_t>();
    size_t got = 0;
    if (size) {
      if (at == *size) break;
      got = static_cast<size_t>(std::min<uint64_t>(buffer.size(), *size - at));
      if (Status s = PreadExact(fd, std::span(buffer.data(), got), at, path, whenShort); !s)
        return s;
    } else {
      const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(at));
      if (n < 0) {
        if (errno == EINTR) continue;
        return Status::Fail(ErrnoMessage("Cannot read", path, errno));
      }
      if (n == 0) break;
      got = static_cast<size_t>(n);
    }
    crc = Crc32Update(crc, buffer.data(), got);
    at += got;
  }
  return std::optional<uint32_t>(crc);
}

Result<uint32_t> Crc32OfFile(const std::string& path) {
  // A FIFO or a device would block the open or never end: refused first.
  Result<FileHandle> fd = OpenRegularFile(path, O_RDONLY);
  if (!fd) return fd.status();
  ::posix_fadvise(fd->get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  const WorkProgress never;
  Result<std::optional<uint32_t>> crc = Crc32OfOpenFile(fd->get(), path, std::nullopt, {}, never);
  if (!crc) return crc.status();
  return **crc;
}

}  // namespace zp
