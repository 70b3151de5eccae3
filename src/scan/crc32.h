// CRC-32 of ISO-HDLC / IEEE 802.3 (reflected polynomial 0xEDB88320, initial
// value and final complement 0xFFFFFFFF), the one zlib computes. It keys the
// results file of a container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/work_progress.h"

namespace zp {

// Running update: start from 0, feed the bytes in order, in any pieces.
uint32_t Crc32Update(uint32_t crc, const uint8_t* bytes, size_t size);
inline uint32_t Crc32(const uint8_t* bytes, size_t size) {
  return Crc32Update(0, bytes, size);
}

// The ways to compute it: zlib's tables, the carry-less multiply fold in
// 128-bit registers (PCLMULQDQ), and that fold in 512-bit registers
// (VPCLMULQDQ with AVX-512) for long inputs. Crc32Update takes the fastest
// this processor has; each gives the same values.
enum class CrcKernel { kTable, kPclmul, kVpclmul };
bool CrcKernelAvailable(CrcKernel kernel);
// Crc32Update through `kernel` alone, which must be available: the table
// for what is left below 16 bytes, every longer input through the kernel.
uint32_t Crc32UpdateWith(CrcKernel kernel, uint32_t crc, const uint8_t* bytes, size_t size);

// The CRC of A followed by B from the CRCs of A and B and B's length.
uint32_t Crc32Combine(uint32_t crcA, uint32_t crcB, uint64_t lengthB);
// The CRC of `count` zero bytes, without touching them.
uint32_t Crc32Zeros(uint64_t count);

// The CRC of open file `fd` from its first byte, read with pread in one
// sequential pass through a reused buffer of a few hundred KiB, as cat
// reads: to its end, or exactly `size` bytes when given (a file that ends
// sooner fails, naming the path, where it ended and `whenShort`). Looks at
// `progress` between reads: nullopt when it is cancelled before the end. A read error
// fails naming the path and the reason.
Result<std::optional<uint32_t>> Crc32OfOpenFile(int fd, const std::string& path,
                                                std::optional<uint64_t> size,
                                                std::string_view whenShort,
                                                const WorkProgress& progress);

// The CRC of the whole file at `path` through Crc32OfOpenFile. Fails (naming
// the path and the reason) for a file that cannot be opened or read, and
// refuses what is not a regular file.
Result<uint32_t> Crc32OfFile(const std::string& path);

}  // namespace zp
