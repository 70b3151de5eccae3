#include "io/sector_verify.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>

#include "core/container.h"
#include "core/ecc.h"
#include "core/edc.h"
#include "core/file_io.h"
#include "core/sector_header.h"
#include "io/backup_copy.h"

namespace zp {

namespace {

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

// Eight bytes as a word whose lane i (bits 8i..8i+7) is byte i.
inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// Multiplies each of the eight bytes by x in GF(2^8) mod x^8+x^4+x^3+x^2+1.
inline uint64_t Mul2(uint64_t v) {
  uint64_t high = (v >> 7) & 0x0101010101010101ULL;
  return ((v & 0x7F7F7F7F7F7F7F7FULL) << 1) ^ (high * 0x1D);
}

// Lanes [0, bytes) of a word.
constexpr uint64_t LowBytesMask(int bytes) {
  return bytes >= 8 ? ~0ULL : (1ULL << (8 * bytes)) - 1;
}

// One step of both sums for eight codewords at once: the plain sum s0 and
// the Horner sum s1 (times x, plus the next symbol).
inline void Step(uint64_t& s0, uint64_t& s1, uint64_t x) {
  s0 ^= x;
  s1 = Mul2(s1) ^ x;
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

// Offsets (from the header) of the byte pairs of the Q codewords: codeword
// d takes, for k = 0..42, column pair k of row (d + k) mod 26.
struct QOffsets {
  uint16_t at[sector::kQDataSymbols][sector::kQCodewords];
  constexpr QOffsets() : at{} {
    for (int k = 0; k < sector::kQDataSymbols; ++k)
      for (int d = 0; d < sector::kQCodewords; ++d)
        at[k][d] = static_cast<uint16_t>(sector::kParityRowBytes * ((d + k) % sector::kQCodewords) +
                                         2 * k);
  }
};
constexpr QOffsets kQ;

inline uint64_t Pairs(const uint8_t* b, const uint16_t* at) {
  return uint64_t{LoadLe16(b + at[0])} | uint64_t{LoadLe16(b + at[1])} << 16 |
         uint64_t{LoadLe16(b + at[2])} << 32 | uint64_t{LoadLe16(b + at[3])} << 48;
}

inline uint64_t Mul2Times(uint64_t v, int times) {
  while (times-- > 0) v = Mul2(v);
  return v;
}

// A codeword c[0..n-1] holds when sum c[i] = 0 and sum c[i] * x^(n-1-i) = 0.
// Both sums are taken for eight codewords at once, one byte lane each; the
// second by Horner's rule. The sums run over the header as stored; as both
// are linear, the header's share is taken out at the end, which is the same
// as counting it as zero.
bool Form1ParityValid(const uint8_t* sector) {
  const uint8_t* b = sector + sector::kHeaderOffset;

  // P: 86 columns of 26 rows, eleven words per row (the last two lanes
  // belong to the next row and are ignored).
  constexpr int kPWords = 11;
  uint64_t s0[kPWords] = {};
  uint64_t s1[kPWords] = {};
  for (int r = 0; r < sector::kPRows; ++r)
    for (int w = 0; w < kPWords; ++w)
      Step(s0[w], s1[w], Load64(b + r * sector::kParityRowBytes + 8 * w));
  // The header is lanes 0..3 of row 0, the first of 26 symbols.
  uint64_t header = LoadLe32(b);
  s0[0] ^= header;
  s1[0] ^= Mul2Times(header, sector::kPRows - 1);
  uint64_t any = 0;
  for (int w = 0; w < kPWords - 1; ++w) any |= s0[w] | s1[w];
  any |= (s0[kPWords - 1] | s1[kPWords - 1]) &
         LowBytesMask(sector::kParityRowBytes - 8 * (kPWords - 1));
  if (any != 0) return false;

  // Q: 26 codewords of both byte planes in 7 words, four codewords a word.
  constexpr int kQWords = 7;
  uint64_t q0[kQWords] = {};
  uint64_t q1[kQWords] = {};
  for (int k = 0; k < sector::kQDataSymbols; ++k) {
    const uint16_t* at = kQ.at[k];
    for (int w = 0; w < kQWords - 1; ++w) Step(q0[w], q1[w], Pairs(b + 0, at + 4 * w));
    Step(q0[kQWords - 1], q1[kQWords - 1],
         uint64_t{LoadLe16(b + at[24])} | uint64_t{LoadLe16(b + at[25])} << 16);
  }
  for (int start : {sector::kQParity, sector::kQParity1}) {
    for (int w = 0; w < kQWords - 1; ++w) Step(q0[w], q1[w], Load64(b + start + 8 * w));
    Step(q0[kQWords - 1], q1[kQWords - 1], LoadLe32(b + start + 8 * (kQWords - 1)));
  }
  // Header bytes 0-1 are symbol 0 of codeword 0 (lanes 0-1); bytes 2-3 are
  // symbol 1 of codeword 25 (lanes 50-51, word 6 lanes 2-3). 45 symbols.
  uint64_t h01 = header & 0xFFFF;
  uint64_t h23 = (header >> 16) << 16;
  q0[0] ^= h01;
  q1[0] ^= Mul2Times(h01, sector::kQDataSymbols + 1);
  q0[kQWords - 1] ^= h23;
  q1[kQWords - 1] ^= Mul2Times(h23, sector::kQDataSymbols);
  for (int w = 0; w < kQWords; ++w) any |= q0[w] | q1[w];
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
    case SectorState::kMode1Good:
      return "Mode 1, good";
    case SectorState::kMode1BadEdc:
      return "Mode 1, EDC wrong";
    case SectorState::kMode1BadParity:
      return "Mode 1, P/Q parity wrong";
    case SectorState::kNoSync:
      return "no sync pattern";
    case SectorState::kAddressOutOfSequence:
      return "header address out of sequence";
  }
  return "";
}

std::optional<uint64_t> HeaderFrame(const uint8_t* s) {
  uint64_t digits[3];
  for (int i = 0; i < 3; ++i) {
    const std::optional<uint8_t> digit = sector::FromBcd(s[sector::kHeaderOffset + i]);
    if (!digit) return std::nullopt;
    digits[i] = *digit;
  }
  using sector::kFramesPerSecond, sector::kSecondsPerMinute;
  if (digits[1] >= kSecondsPerMinute || digits[2] >= kFramesPerSecond) return std::nullopt;
  return (digits[0] * kSecondsPerMinute + digits[1]) * kFramesPerSecond + digits[2];
}

SectorState CheckSector(const uint8_t* s) {
  if (!sector::HasSync(s)) return SectorState::kNoSync;
  if (sector::IsMode1(s)) {
    if (sector_check::Edc(s, sector::kMode1EdcLength) != LoadLe32(s + sector::kMode1EdcOffset))
      return SectorState::kMode1BadEdc;
    return ecc::Mode1SectorValid(s) ? SectorState::kMode1Good : SectorState::kMode1BadParity;
  }
  if (!sector::IsMode2(s)) return SectorState::kNotMode2;
  if (sector::IsForm2(s)) {
    uint32_t stored = LoadLe32(s + sector::kForm2EdcOffset);
    if (stored == 0) return SectorState::kForm2NoEdc;
    return sector_check::Edc(s + sector::kSubheaderOffset, sector::kForm2EdcLength) == stored
               ? SectorState::kForm2Good
               : SectorState::kForm2BadEdc;
  }
  if (sector_check::Edc(s + sector::kSubheaderOffset, sector::kForm1EdcLength) !=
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
    case SectorState::kMode1Good:
      ++mode1Good;
      return;
    case SectorState::kMode1BadEdc:
    case SectorState::kMode1BadParity:
      ++mode1Bad;
      break;
    case SectorState::kForm1BadEdc:
    case SectorState::kForm1BadParity:
      ++form1Bad;
      break;
    case SectorState::kForm2BadEdc:
      ++form2Bad;
      break;
    case SectorState::kNoSync:
    case SectorState::kAddressOutOfSequence:
      ++damaged;
      break;
  }
  bad.push_back(BadSector{number, state});
}

Result<VerifyReport> VerifyImage(const std::string& path, WorkProgress* progress) {
  FileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return Status::Fail(ErrnoMessage("Cannot open", path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Status::Fail(ErrnoMessage("Cannot read", path, errno));
  if (!S_ISREG(st.st_mode)) return Status::Fail("Cannot read \"" + path + "\": not a regular file");
  uint64_t size = static_cast<uint64_t>(st.st_size);
  // A CHD image is verified as the BIN it stands for.
  std::optional<ContainerFile> chdImage;
  if (chd::IsChdFile(path)) {
    Result<ContainerFile> image = ContainerFile::Open(path);
    if (!image) return image.status();
    chdImage.emplace(std::move(*image));
    size = chdImage->size();
  }
  uint64_t total = size / sector::kSize;
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  if (progress) progress->SetRange(total);

  constexpr uint64_t kChunkSectors = 512;
  std::vector<uint8_t> buf(kChunkSectors * sector::kSize);
  VerifyReport report;
  std::optional<std::pair<uint64_t, uint64_t>> last;  // sector number, frame
  for (uint64_t first = 0; first < total; first += kChunkSectors) {
    uint64_t count = std::min(kChunkSectors, total - first);
    size_t want = static_cast<size_t>(count * sector::kSize);
    const std::span<uint8_t> part = std::span(buf).first(want);
    if (Status s = chdImage ? chdImage->Read(first * sector::kSize, part)
                            : PreadExact(fd.get(), part, first * sector::kSize, path,
                                         "it shrank while read");
        !s)
      return s;
    if (first == 0 && !IsRawSectorImage(buf.data(), size)) break;  // reported below
    for (uint64_t i = 0; i < count; ++i) {
      const uint8_t* s = buf.data() + i * sector::kSize;
      const uint64_t n = first + i;
      SectorState state = CheckSector(s);
      if (state != SectorState::kNoSync) {
        // Addresses count on by one frame a sector from the last one that
        // could be read.
        std::optional<uint64_t> frame = HeaderFrame(s);
        if (!frame || (last && *frame != last->second + (n - last->first)))
          state = SectorState::kAddressOutOfSequence;
        else
          last = std::make_pair(n, *frame);
      }
      report.Count(n, state);
    }
    if (progress) {
      progress->SetValue(first + count);
      if (progress->IsCancelled()) return Status::Fail("Verifying \"" + path + "\" was stopped");
    }
  }
  if (total == 0 || report.sectors != total)
    return Status::Fail("\"" + path + "\" is not a raw CD image (" + std::to_string(size) +
                        " bytes; 2352-byte sectors starting with the sync pattern expected)");
  return report;
}

}  // namespace zp
