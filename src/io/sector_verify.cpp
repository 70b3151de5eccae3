#include "io/sector_verify.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

#include "core/container.h"
#include "core/edc.h"
#include "core/file_io.h"
#include "io/backup_copy.h"

namespace zp {

namespace {

constexpr uint64_t kModeByteOffset = sector::kHeaderOffset + 3;
constexpr uint64_t kSubmodeOffset = sector::kSubheaderOffset + 2;
constexpr uint8_t kSubmodeForm2 = 0x20;
constexpr uint64_t kForm1EdcLength = sector::kEdcOffset - sector::kSubheaderOffset;       // 2056
constexpr uint64_t kForm2EdcLength = sector::kForm2EdcOffset - sector::kSubheaderOffset;  // 2332

// The parity buffer starts at the header (sector offset 12): P codewords are
// the 86 columns of 26 rows of 86 bytes (24 data rows, 2 parity rows); Q
// codewords run diagonally through the first 2236 bytes, 43 data symbols
// each, with their parity in the 104 bytes after.
constexpr int kPRows = 26;
constexpr int kRowBytes = 86;
constexpr int kQData = 43;
constexpr int kQCodewords = 26;
constexpr int kQParity0 = 2236;
constexpr int kQParity1 = 2288;
constexpr int kParityBuffer = 2340;

// Slice-by-16 tables of the EDC's reflected CRC: table k gives the effect
// of a byte followed by k zero bytes.
constexpr int kSlices = 16;
struct EdcTables {
  std::array<std::array<uint32_t, 256>, kSlices> t{};
  EdcTables() {
    t[0] = edc::Table();
    for (int k = 1; k < kSlices; ++k)
      for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
};
const EdcTables kEdc;

inline uint32_t Load32(const uint8_t* p) {
  return LoadLe32(p);
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Multiplies each of the eight bytes by x in GF(2^8) mod x^8+x^4+x^3+x^2+1.
inline uint64_t Mul2(uint64_t v) {
  uint64_t high = (v >> 7) & 0x0101010101010101ULL;
  return ((v & 0x7F7F7F7F7F7F7F7FULL) << 1) ^ (high * 0x1D);
}

// Lanes [0, bytes) of a word, in memory order.
inline uint64_t LowBytesMask(int bytes) {
  uint64_t m = bytes >= 8 ? ~0ULL : (1ULL << (8 * bytes)) - 1;
  if constexpr (std::endian::native == std::endian::big) m = __builtin_bswap64(m);
  return m;
}

}  // namespace

namespace sector_check {

uint32_t Edc(const uint8_t* p, size_t n) {
  const auto& t = kEdc.t;
  uint32_t crc = 0;
  while (n >= 16) {
    uint32_t a = crc ^ Load32(p);
    uint32_t b = Load32(p + 4);
    uint32_t c = Load32(p + 8);
    uint32_t d = Load32(p + 12);
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
          t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
          t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    p += 16;
    n -= 16;
  }
  while (n--) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

// A codeword c[0..n-1] holds when sum c[i] = 0 and sum c[i] * x^(n-1-i) = 0.
// Both sums are taken for eight codewords at once, one byte lane each; the
// second by Horner's rule.
bool Form1ParityValid(const uint8_t* sector) {
  // The parity buffer with the header zeroed, padded so that whole words can
  // be read past its end.
  alignas(8) uint8_t b[kParityBuffer + 16];
  std::memcpy(b, sector + sector::kHeaderOffset, kParityBuffer);
  std::memset(b, 0, 4);
  std::memset(b + kParityBuffer, 0, 16);

  // P: 86 columns, eleven words per row (the last two lanes belong to the
  // next row and are ignored).
  constexpr int kPWords = 11;
  uint64_t s0[kPWords] = {};
  uint64_t s1[kPWords] = {};
  for (int row = 0; row < kPRows; ++row) {
    const uint8_t* r = b + row * kRowBytes;
    for (int w = 0; w < kPWords; ++w) {
      uint64_t x = Load64(r + 8 * w);
      s0[w] ^= x;
      s1[w] = Mul2(s1[w]) ^ x;
    }
  }
  uint64_t any = 0;
  for (int w = 0; w < kPWords - 1; ++w) any |= s0[w] | s1[w];
  any |= (s0[kPWords - 1] | s1[kPWords - 1]) & LowBytesMask(kRowBytes - 8 * (kPWords - 1));
  if (any != 0) return false;

  // Q: codeword d takes, for k = 0..42, the byte pair at row (d + k) mod 26,
  // column pair k; both byte planes of all 26 codewords fit in 7 words.
  constexpr int kQWords = 7;
  uint64_t q0[kQWords] = {};
  uint64_t q1[kQWords] = {};
  alignas(8) uint8_t g[kQWords * 8] = {};
  for (int k = 0; k < kQData; ++k) {
    int row = k % kQCodewords;
    const uint8_t* col = b + 2 * k;
    for (int d = 0; d < kQCodewords; ++d) {
      std::memcpy(g + 2 * d, col + row * kRowBytes, 2);
      if (++row == kQCodewords) row = 0;
    }
    for (int w = 0; w < kQWords; ++w) {
      uint64_t x = Load64(g + 8 * w);
      q0[w] ^= x;
      q1[w] = Mul2(q1[w]) ^ x;
    }
  }
  for (int start : {kQParity0, kQParity1}) {
    std::memcpy(g, b + start, 2 * kQCodewords);
    for (int w = 0; w < kQWords; ++w) {
      uint64_t x = Load64(g + 8 * w);
      q0[w] ^= x;
      q1[w] = Mul2(q1[w]) ^ x;
    }
  }
  for (int w = 0; w < kQWords - 1; ++w) any |= q0[w] | q1[w];
  any |= (q0[kQWords - 1] | q1[kQWords - 1]) & LowBytesMask(2 * kQCodewords - 8 * (kQWords - 1));
  return any == 0;
}

}  // namespace sector_check

std::string_view SectorStateText(SectorState state) {
  switch (state) {
    case SectorState::kForm1Good:
      return "Form 1, good";
    case SectorState::kForm1BadEdc:
      return "Form 1, EDC wrong";
    case SectorState::kForm1BadParity:
      return "Form 1, P/Q parity wrong";
    case SectorState::kForm2Good:
      return "Form 2, good";
    case SectorState::kForm2BadEdc:
      return "Form 2, EDC wrong";
    case SectorState::kForm2NoEdc:
      return "Form 2, no EDC";
    case SectorState::kNotMode2:
      return "not Mode 2";
  }
  return "";
}

SectorState CheckSector(const uint8_t* s) {
  if (s[kModeByteOffset] != 2) return SectorState::kNotMode2;
  if (s[kSubmodeOffset] & kSubmodeForm2) {
    uint32_t stored = LoadLe32(s + sector::kForm2EdcOffset);
    if (stored == 0) return SectorState::kForm2NoEdc;
    return sector_check::Edc(s + sector::kSubheaderOffset, kForm2EdcLength) == stored
               ? SectorState::kForm2Good
               : SectorState::kForm2BadEdc;
  }
  if (sector_check::Edc(s + sector::kSubheaderOffset, kForm1EdcLength) !=
      LoadLe32(s + sector::kEdcOffset))
    return SectorState::kForm1BadEdc;
  return sector_check::Form1ParityValid(s) ? SectorState::kForm1Good : SectorState::kForm1BadParity;
}

void VerifyReport::Count(uint64_t number, SectorState state) {
  ++sectors;
  switch (state) {
    case SectorState::kForm1Good:
      ++form1Good;
      return;
    case SectorState::kForm2Good:
      ++form2Good;
      return;
    case SectorState::kForm2NoEdc:
      ++form2NoEdc;
      return;
    case SectorState::kNotMode2:
      ++notMode2;
      return;
    case SectorState::kForm1BadEdc:
    case SectorState::kForm1BadParity:
      ++form1Bad;
      break;
    case SectorState::kForm2BadEdc:
      ++form2Bad;
      break;
  }
  bad.push_back(BadSector{number, state});
}

Result<VerifyReport> VerifyImage(const std::string& path, const VerifyProgress& progress) {
  FileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return Status::Fail(ErrnoMessage("Cannot open", path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Status::Fail(ErrnoMessage("Cannot read", path, errno));
  if (!S_ISREG(st.st_mode)) return Status::Fail("Cannot read \"" + path + "\": not a regular file");
  uint64_t size = static_cast<uint64_t>(st.st_size);
  uint64_t total = size / sector::kSize;
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  constexpr uint64_t kChunkSectors = 512;
  std::vector<uint8_t> buf(kChunkSectors * sector::kSize);
  VerifyReport report;
  for (uint64_t first = 0; first < total; first += kChunkSectors) {
    uint64_t count = std::min(kChunkSectors, total - first);
    size_t want = static_cast<size_t>(count * sector::kSize);
    size_t got = 0;
    while (got < want) {
      ssize_t n = ::pread(fd.get(), buf.data() + got, want - got,
                          static_cast<off_t>(first * sector::kSize + got));
      if (n < 0) {
        if (errno == EINTR) continue;
        return Status::Fail(ErrnoMessage("Cannot read", path, errno));
      }
      if (n == 0) return Status::Fail("Cannot read \"" + path + "\": it shrank while read");
      got += static_cast<size_t>(n);
    }
    if (first == 0 && !IsRawSectorImage(buf.data(), size)) break;  // reported below
    for (uint64_t i = 0; i < count; ++i)
      report.Count(first + i, CheckSector(buf.data() + i * sector::kSize));
    if (progress && !progress(first + count, total))
      return Status::Fail("Verifying \"" + path + "\" was stopped");
  }
  if (total == 0 || report.sectors != total)
    return Status::Fail("\"" + path + "\" is not a raw CD image (" + std::to_string(size) +
                        " bytes; 2352-byte sectors starting with the sync pattern expected)");
  return report;
}

}  // namespace zp
