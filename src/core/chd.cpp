/*
 * Opens a CD image stored as a CHD file and decodes its hunks. Image::Open reads three parts in
 * order: the 124-byte header, then the hunk map, then the chain of CD track metadata. The map is a
 * plain table of 4-byte entries when the first compressor slot is empty, and otherwise a
 * Huffman-coded map checked by a CRC-16. Each step relies on fields the step before it set.
 * DecodeHunk turns one map entry back into a hunk of 2448-byte frames, joining the separate sector
 * and subcode streams and rebuilding the sync and parity the encoder left out.
 */
#include "core/chd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/ecc.h"
#include "core/sector.h"

namespace zp::chd {

namespace {

// Header fields (offsets in the 124-byte header).
constexpr size_t kLengthField = 8;
constexpr size_t kVersionField = 12;
constexpr size_t kCompressorsField = 16;
constexpr size_t kLogicalBytesField = 32;
constexpr size_t kMapOffsetField = 40;
constexpr size_t kMetaOffsetField = 48;
constexpr size_t kHunkBytesField = 56;
constexpr size_t kUnitBytesField = 60;
constexpr size_t kParentSha1Field = 104;
constexpr size_t kSha1Size = 20;

// The compressed map: a 16-byte header, then a bit stream.
constexpr size_t kMapHeaderSize = 16;
// Hunk types of the compressed map beyond the four compressor slots.
enum : uint8_t {
  // Types 0..3 name a compressor slot of the header. Self and Parent carry an explicit hunk or
  // unit number, Self0/Self1 and Parent0/Parent1 reuse or step the previous one, ParentSelf points
  // at the parent unit at this hunk's own position, and the RLE types repeat the previous type.
  kTypeNone = 4,
  kTypeSelf = 5,
  kTypeParent = 6,
  kTypeRleSmall = 7,
  kTypeRleLarge = 8,
  kTypeSelf0 = 9,
  kTypeSelf1 = 10,
  kTypeParentSelf = 11,
  kTypeParent0 = 12,
  kTypeParent1 = 13,
};
constexpr int kHuffmanSymbols = 16;
constexpr int kHuffmanMaxBits = 8;

// Metadata entries: tag, flags, 24-bit length, next offset, data.
constexpr size_t kMetaEntryHeader = 16;
// Limits on the metadata chain: at most this many entries are followed, and a track line longer
// than kMaxMetaLength is refused.
constexpr uint32_t kMaxMetaEntries = 1024;
constexpr uint32_t kMaxMetaLength = 4096;  // a track line is under 100 bytes
constexpr int kMaxTracks = 99;

// Big-endian read of `bytes` bytes, at most 8, as the header, the map and the metadata store their
// numbers.
uint64_t LoadBe(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

constexpr uint32_t FourCc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// Bits in order, most significant first; bits past the end read as 0.
class BitReader {
 public:
  BitReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  // Reads up to 32 bits. A bit past the data reads as 0 but still advances bit_, which is how
  // Overrun later detects a stream that ended early.
  uint32_t Read(int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) {
      size_t byte = bit_ >> 3;
      uint32_t b = byte < size_ ? (bytes_[byte] >> (7 - (bit_ & 7))) & 1 : 0;
      v = (v << 1) | b;
      ++bit_;
    }
    return v;
  }
  uint32_t Peek(int count) {
    uint64_t saved = bit_;
    uint32_t v = Read(count);
    bit_ = saved;
    return v;
  }
  void Skip(int count) { bit_ += static_cast<uint64_t>(count); }
  // True once more bits have been taken than the stream holds; reading exactly to the end is not
  // an overrun.
  bool Overrun() const { return bit_ > uint64_t{size_} * 8; }

 private:
  const uint8_t* bytes_;
  size_t size_;
  uint64_t bit_ = 0;
};

// The 16-symbol Huffman code of the compressed map: lengths read from the
// stream, codes given longest first (not the DEFLATE order), decoded
// through a table indexed by the next 8 bits.
class MapHuffman {
 public:
  // Each length is a 4-bit value, and the value 1 is an escape. Escape then 1 means a length of 1;
  // escape then w repeats length w for the next nibble plus 3 symbols. Example: nibbles 1, 5, 2
  // give five symbols of length 5.
  bool Import(BitReader& bits) {
    std::array<uint8_t, kHuffmanSymbols> lengths{};
    int n = 0;
    while (n < kHuffmanSymbols) {
      uint32_t v = bits.Read(4);
      if (v != 1) {
        lengths[n++] = static_cast<uint8_t>(v);
        continue;
      }
      uint32_t w = bits.Read(4);
      if (w == 1) {
        lengths[n++] = 1;
        continue;
      }
      uint32_t count = bits.Read(4) + 3;
      if (n + static_cast<int>(count) > kHuffmanSymbols) return false;
      for (uint32_t i = 0; i < count; ++i) lengths[n++] = static_cast<uint8_t>(w);
    }
    for (uint8_t l : lengths)
      if (l > kHuffmanMaxBits) return false;
    // Codes are assigned from the longest length down. first[l] is the first code of length l, and
    // halving carries the running count up to the next shorter length. An odd sum at any length
    // above 1 leaves a code without a sibling, so the table is refused.
    std::array<uint32_t, 33> counts{};
    for (uint8_t l : lengths) ++counts[l];
    std::array<uint32_t, 33> first{};
    uint32_t s = 0;
    for (int l = 32; l >= 1; --l) {
      first[l] = s;
      if (l > 1 && (s + counts[l]) % 2 != 0) return false;
      s = (s + counts[l]) / 2;
    }
    // 0xFF marks slots that no code reaches; a real entry never equals it, because lengths are at
    // most 8.
    table_.fill(0xFF);
    for (int sym = 0; sym < kHuffmanSymbols; ++sym) {
      int l = lengths[sym];
      if (l == 0) continue;
      uint32_t code = first[l]++;
      if (code >= (1u << l)) return false;
      // A code fills every table slot whose top l bits match it: the 3-bit code 101 fills
      // 0xA0..0xBF. Each entry packs the symbol into the low four bits and the length into the
      // high four.
      uint32_t lo = code << (kHuffmanMaxBits - l);
      uint32_t hi = lo + (1u << (kHuffmanMaxBits - l));
      for (uint32_t i = lo; i < hi; ++i) table_[i] = static_cast<uint8_t>(sym | (l << 4));
    }
    return true;
  }
  // A symbol, or -1 where no code matches.
  int Decode(BitReader& bits) const {
    // Peek always takes 8 bits, even near the end where missing bits read as 0, and Skip then
    // consumes only the code's own length.
    uint8_t e = table_[bits.Peek(kHuffmanMaxBits)];
    if (e == 0xFF) return -1;
    bits.Skip(e >> 4);
    return e & 0x0F;
  }

 private:
  std::array<uint8_t, 1 << kHuffmanMaxBits> table_{};
};

struct TypeInfo {
  const char* name;
  uint32_t dataBytes;
  bool audio;
};
// For each track type: the bytes per frame that the BIN holds, and whether the track is audio.
constexpr TypeInfo kTypes[] = {
    {"MODE1", 2048, false},       {"MODE1_RAW", 2352, false},   {"MODE2", 2336, false},
    {"MODE2_FORM1", 2048, false}, {"MODE2_FORM2", 2324, false}, {"MODE2_FORM_MIX", 2336, false},
    {"MODE2_RAW", 2352, false},   {"AUDIO", 2352, true},
};

// The value after "KEY:" in a track line; empty when missing.
std::string Field(const std::string& line, const char* key) {
  // A match counts only at the start of the line or after a space, so a key that merely ends in
  // the searched name is passed over.
  std::string k = std::string(key) + ":";
  size_t at = 0;
  while ((at = line.find(k, at)) != std::string::npos) {
    if (at == 0 || line[at - 1] == ' ') break;
    at += k.size();
  }
  if (at == std::string::npos) return {};
  at += k.size();
  size_t end = line.find(' ', at);
  return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

bool ParseCount(const std::string& text, uint32_t limit, uint32_t& out) {
  // At most nine digits keeps v within 32 bits before the limit check.
  if (text.empty() || text.size() > 9) return false;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  if (v > limit) return false;
  out = v;
  return true;
}

Status ReadAt(int fd, const std::string& path, uint64_t at, std::span<uint8_t> out) {
  return PreadExact(fd, out, at, path, "the CHD image is cut short");
}

}  // namespace

bool HasMagic(const uint8_t* bytes, size_t size) {
  return size >= sizeof kMagic && std::memcmp(bytes, kMagic, sizeof kMagic) == 0;
}

bool IsChdFile(const std::string& path) {
  // O_NONBLOCK keeps open from blocking on a FIFO or a device; the S_ISREG check then turns such
  // files down.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  uint8_t head[sizeof kMagic];
  bool chd = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
             ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
             HasMagic(head, sizeof head);
  ::close(fd);
  return chd;
}

uint16_t Crc16(const uint8_t* bytes, size_t size, uint16_t crc) {
  // t[k][b]: what byte b followed by k zero bytes adds to the register; the
  // loop takes eight bytes a step through the eight tables (slicing).
  static const auto t = [] {
    std::array<std::array<uint16_t, 256>, 8> t{};
    for (int i = 0; i < 256; ++i) {
      uint16_t c = static_cast<uint16_t>(i << 8);
      for (int b = 0; b < 8; ++b)
        c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
      t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
      for (int i = 0; i < 256; ++i)
        t[k][i] = static_cast<uint16_t>((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
    return t;
  }();
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const uint8_t* b = bytes + i;
    // The first two bytes are XORed into the 16-bit register, which is then shifted past the other
    // six bytes, so its high and low bytes take the tables for seven and six trailing zero bytes.
    const uint16_t head = static_cast<uint16_t>(crc ^ (b[0] << 8 | b[1]));
    crc = static_cast<uint16_t>(t[7][head >> 8] ^ t[6][head & 0xFF] ^ t[5][b[2]] ^ t[4][b[3]] ^
                                t[3][b[4]] ^ t[2][b[5]] ^ t[1][b[6]] ^ t[0][b[7]]);
  }
  // The last size % 8 bytes go through t[0] one at a time.
  for (; i < size; ++i)
    crc = static_cast<uint16_t>((crc << 8) ^ t[0][((crc >> 8) ^ bytes[i]) & 0xFF]);
  return crc;
}

Status Image::Fail(const std::string& what) const {
  return Status::Fail("Cannot read CHD image \"" + path_ + "\": " + what);
}

// The order is required: both map readers use the hunk size, logical size and codecs from the
// header, and ReadTracks checks tracks against logicalBytes_. The image is handed out as const
// only once all three reads succeed.
Result<std::shared_ptr<const Image>> Image::Open(const std::string& path) {
  struct stat st {};
  Result<FileHandle> fd = OpenRegularFile(path, O_RDONLY, &st);
  if (!fd) return fd.status();
  auto image = std::make_shared<Image>();
  image->path_ = path;
  image->fileSize_ = static_cast<uint64_t>(st.st_size);
  if (Status s = image->ReadHeader(fd->get()); !s) return s;
  if (Status s =
          image->compressed_ ? image->ReadCompressedMap(fd->get()) : image->ReadPlainMap(fd->get());
      !s)
    return s;
  if (Status s = image->ReadTracks(fd->get()); !s) return s;
  return std::shared_ptr<const Image>(std::move(image));
}

Status Image::ReadHeader(int fd) {
  uint8_t h[kHeaderSize] = {};
  // Only the bytes through the version field must exist at first, so that an old version can be
  // told apart from a broken file; the full 124 bytes are demanded after the version check.
  if (fileSize_ < kVersionField + 4) return Fail("it is too short for a CHD header");
  size_t have = static_cast<size_t>(std::min<uint64_t>(fileSize_, kHeaderSize));
  if (Status s = ReadAt(fd, path_, 0, std::span(h, have)); !s) return s;
  if (!HasMagic(h, have)) return Fail("it is not a CHD image");
  uint32_t version = static_cast<uint32_t>(LoadBe(h + kVersionField, 4));
  if (version != kVersion)
    return Status::Fail("\"" + path_ + "\" is a CHD version " + std::to_string(version) +
                        " image; make it again with chdman 0.146 or newer");
  if (LoadBe(h + kLengthField, 4) != kHeaderSize || have < kHeaderSize)
    return Fail("its header length is not 124");
  for (size_t i = 0; i < kSha1Size; ++i)
    if (h[kParentSha1Field + i] != 0)
      return Fail("it needs a parent CHD image; make it again without a parent");
  bool ended = false;
  // Slots must be filled from the front, since a codec after an empty slot is refused, so
  // codecs_[0] alone tells whether the map is compressed.
  for (int slot = 0; slot < 4; ++slot) {
    uint32_t tag = static_cast<uint32_t>(LoadBe(h + kCompressorsField + 4 * slot, 4));
    Codec c;
    switch (tag) {
      case 0:
        c = Codec::kNone;
        break;
      case FourCc("cdzl"):
        c = Codec::kCdZlib;
        break;
      case FourCc("cdlz"):
        c = Codec::kCdLzma;
        break;
      case FourCc("cdzs"):
        c = Codec::kCdZstd;
        break;
      case FourCc("cdfl"):
        c = Codec::kCdFlac;
        break;
      default: {
        std::string name;
        for (int i = 0; i < 4; ++i) {
          char ch = static_cast<char>(h[kCompressorsField + 4 * slot + i]);
          name += (ch >= 0x20 && ch < 0x7F) ? ch : '?';
        }
        return Fail("its compressor \"" + name + "\" is not one for CD images");
      }
    }
    if (c == Codec::kNone)
      ended = true;
    else if (ended)
      return Fail("its compressor list has a gap");
    codecs_[slot] = c;
  }
  compressed_ = codecs_[0] != Codec::kNone;
  logicalBytes_ = LoadBe(h + kLogicalBytesField, 8);
  mapOffset_ = LoadBe(h + kMapOffsetField, 8);
  metaOffset_ = LoadBe(h + kMetaOffsetField, 8);
  hunkBytes_ = static_cast<uint32_t>(LoadBe(h + kHunkBytesField, 4));
  uint32_t unitBytes = static_cast<uint32_t>(LoadBe(h + kUnitBytesField, 4));
  if (unitBytes != kFrameBytes) return Fail("its unit size is not 2448 bytes (not a CD image)");
  if (hunkBytes_ == 0 || hunkBytes_ % kFrameBytes != 0)
    return Fail("its hunk size " + std::to_string(hunkBytes_) +
                " is not a whole number of 2448-byte frames");
  if (hunkBytes_ / kFrameBytes > kMaxHunkFrames)
    return Fail("its hunk size " + std::to_string(hunkBytes_) + " is too large");
  // A nonzero size keeps the hunk count above 0, and whole frames let ReadTracks count frames by
  // division.
  if (logicalBytes_ == 0 || logicalBytes_ > kMaxLogicalBytes || logicalBytes_ % kFrameBytes != 0)
    return Fail("its size " + std::to_string(logicalBytes_) + " is out of range");
  // Keeping mapOffset_ below fileSize_ lets both map readers subtract it from fileSize_ without
  // wrapping.
  if (mapOffset_ < kHeaderSize || mapOffset_ >= fileSize_)
    return Fail("its map lies outside the file");
  return Status::Ok();
}

Status Image::ReadPlainMap(int fd) {
  // The hunk count rounds up: a size of 2.5 hunks needs 3 map entries.
  uint64_t count = (logicalBytes_ + hunkBytes_ - 1) / hunkBytes_;
  if (count * 4 > fileSize_ - mapOffset_) return Fail("its map runs past the end of the file");
  std::vector<uint8_t> raw(static_cast<size_t>(count * 4));
  if (Status s = ReadAt(fd, path_, mapOffset_, raw); !s) return s;
  map_.resize(static_cast<size_t>(count));
  for (size_t h = 0; h < map_.size(); ++h) {
    uint64_t e = LoadBe(raw.data() + 4 * h, 4);
    MapEntry& m = map_[h];
    m.source = static_cast<uint32_t>(h);
    // An entry of 0 leaves the hunk at its default type, marked kZero, which DecodeHunk fills with
    // zeros.
    if (e == 0) continue;  // kZero
    m.type = MapEntry::kStored;
    // The entry is the file position in hunk units: with 19584-byte hunks, an entry of 3 starts
    // the hunk at byte 58752.
    m.offset = e * hunkBytes_;
    m.length = hunkBytes_;
    if (m.offset > fileSize_ || fileSize_ - m.offset < hunkBytes_)
      return Fail("hunk " + std::to_string(h) + " lies past the end of the file");
  }
  return Status::Ok();
}

Status Image::ReadCompressedMap(int fd) {
  uint64_t count = (logicalBytes_ + hunkBytes_ - 1) / hunkBytes_;
  if (fileSize_ - mapOffset_ < kMapHeaderSize) return Fail("its map runs past the end of the file");
  uint8_t mh[kMapHeaderSize];
  if (Status s = ReadAt(fd, path_, mapOffset_, mh); !s) return s;
  // Map header: the stream length (4 bytes), the file offset of the first compressed hunk (6), the
  // CRC-16 of the rebuilt records (2), then the bit widths of the length, self and parent fields.
  uint64_t streamBytes = LoadBe(mh, 4);
  uint64_t cur = LoadBe(mh + 4, 6);
  uint16_t mapCrc = static_cast<uint16_t>(LoadBe(mh + 10, 2));
  int lengthBits = mh[12], selfBits = mh[13], parentBits = mh[14];
  if (lengthBits > 32 || selfBits > 32 || parentBits > 32)
    return Fail("its map has fields wider than 32 bits");
  // The earlier check that a whole map header fits keeps this subtraction from wrapping.
  if (streamBytes > fileSize_ - mapOffset_ - kMapHeaderSize)
    return Fail("its map runs past the end of the file");
  std::vector<uint8_t> stream(static_cast<size_t>(streamBytes));
  if (Status s = ReadAt(fd, path_, mapOffset_ + kMapHeaderSize, stream); !s) return s;
  BitReader bits(stream.data(), stream.size());
  MapHuffman huffman;
  if (!huffman.Import(bits)) return Fail("its map has a broken Huffman table");

  map_.assign(static_cast<size_t>(count), MapEntry{});
  std::vector<uint8_t> types(map_.size());
  uint8_t last = 0;
  uint32_t repeat = 0;
  // First pass: one type per hunk. RleSmall gives the previous type to this hunk and 2+n more, so
  // n=1 covers 4 hunks; RleLarge covers 19+16a+b hunks. A run past the last hunk is cut off. last
  // starts at 0, so an RLE code at the first hunk repeats slot 0.
  for (size_t h = 0; h < types.size(); ++h) {
    if (repeat > 0) {
      types[h] = last;
      --repeat;
      continue;
    }
    int s = huffman.Decode(bits);
    if (s < 0) return Fail("its map has a code the Huffman table does not know");
    if (s == kTypeRleSmall) {
      int n = huffman.Decode(bits);
      if (n < 0) return Fail("its map has a code the Huffman table does not know");
      types[h] = last;
      repeat = 2 + static_cast<uint32_t>(n);
    } else if (s == kTypeRleLarge) {
      int a = huffman.Decode(bits), b = huffman.Decode(bits);
      if (a < 0 || b < 0) return Fail("its map has a code the Huffman table does not know");
      types[h] = last;
      repeat = 18 + 16 * static_cast<uint32_t>(a) + static_cast<uint32_t>(b);
    } else {
      types[h] = last = static_cast<uint8_t>(s);
    }
    if (bits.Overrun()) return Fail("its map ends before its last hunk");
  }

  // Second pass: each hunk's fields follow all the types in the same bit stream. Each hunk is also
  // rebuilt as a 12-byte record (type, 24-bit length, 48-bit offset, CRC) for the map CRC check.
  std::vector<uint8_t> check(map_.size() * 12);
  uint64_t lastSelf = 0, lastParent = 0;
  const uint64_t unitsPerHunk = hunkBytes_ / kFrameBytes;
  for (size_t h = 0; h < map_.size(); ++h) {
    MapEntry& m = map_[h];
    uint8_t type = types[h];
    uint64_t length = 0, offset = 0;
    uint16_t crc = 0;
    switch (type) {
      case 0:
      case 1:
      case 2:
      case 3:
        // Compressed hunks lie back to back from the map header's first offset, and each one
        // advances cur by its length.
        length = bits.Read(lengthBits);
        crc = static_cast<uint16_t>(bits.Read(16));
        offset = cur;
        cur += length;
        if (codecs_[type] == Codec::kNone)
          return Fail("hunk " + std::to_string(h) + " names an empty compressor slot");
        break;
      case kTypeNone:
        length = hunkBytes_;
        crc = static_cast<uint16_t>(bits.Read(16));
        offset = cur;
        cur += hunkBytes_;
        break;
      case kTypeSelf:
        offset = lastSelf = bits.Read(selfBits);
        break;
      case kTypeParent:
        offset = lastParent = bits.Read(parentBits);
        break;
      // Self1 steps the last self reference by one hunk before using it; Self0 reuses it
      // unchanged.
      case kTypeSelf1:
        ++lastSelf;
        [[fallthrough]];
      case kTypeSelf0:
        type = kTypeSelf;
        offset = lastSelf;
        break;
      case kTypeParentSelf:
        type = kTypeParent;
        offset = lastParent = h * unitsPerHunk;
        break;
      case kTypeParent1:
        lastParent += unitsPerHunk;
        [[fallthrough]];
      case kTypeParent0:
        type = kTypeParent;
        offset = lastParent;
        break;
      default:
        return Fail("hunk " + std::to_string(h) + " has the unknown type " + std::to_string(type));
    }
    if (bits.Overrun()) return Fail("its map ends before its last hunk");
    // The records use the resolved type, so Self0 and Self1 count as Self, and every parent form
    // counts as Parent.
    uint8_t* c = check.data() + 12 * h;
    c[0] = type;
    for (int i = 0; i < 3; ++i) c[1 + i] = static_cast<uint8_t>(length >> (8 * (2 - i)));
    for (int i = 0; i < 6; ++i) c[4 + i] = static_cast<uint8_t>(offset >> (8 * (5 - i)));
    c[10] = static_cast<uint8_t>(crc >> 8);
    c[11] = static_cast<uint8_t>(crc);

    // A parent reference ends the read, just as the header check turns down an image with a
    // parent.
    if (type == kTypeParent) return Fail("hunk " + std::to_string(h) + " needs a parent CHD image");
    if (type == kTypeSelf) {
      // A copy must name an earlier hunk, so the entry it copies is already resolved and no chain
      // of copies can form. The copy takes that hunk's source, offset, type and CRC.
      if (offset >= h)
        return Fail("hunk " + std::to_string(h) + " copies hunk " + std::to_string(offset) +
                    ", which does not come before it");
      m = map_[static_cast<size_t>(offset)];  // already a hunk of its own
      continue;
    }
    // The offset is compared first and the length only against what is left, so neither side can
    // overflow.
    if (offset > fileSize_ || length > fileSize_ - offset)
      return Fail("hunk " + std::to_string(h) + " lies past the end of the file");
    // Slot types 0..3 stay as indexes into codecs_, and an uncompressed hunk becomes kStored.
    // checked makes DecodeHunk verify the CRC after decoding.
    m.type = type == kTypeNone ? MapEntry::kStored : type;
    m.length = static_cast<uint32_t>(length);
    m.offset = offset;
    m.crc = crc;
    m.checked = true;
    m.source = static_cast<uint32_t>(h);
  }
  // The CRC covers the rebuilt records rather than the raw bits, so a stream that decodes into
  // different hunk records fails here.
  if (Crc16(check.data(), check.size()) != mapCrc) return Fail("its map does not match its CRC");
  return Status::Ok();
}

Status Image::ReadTracks(int fd) {
  // Follows the chain from metaOffset_ until a next offset of 0. seen stops a chain that loops
  // back; a metaOffset_ of 0 leaves no tracks, which fails below.
  uint64_t at = metaOffset_;
  uint32_t frame = 0;
  uint64_t bin = 0;
  const uint64_t totalFrames = logicalBytes_ / kFrameBytes;
  std::vector<uint64_t> seen;
  for (uint32_t n = 0; at != 0; ++n) {
    if (n >= kMaxMetaEntries || std::find(seen.begin(), seen.end(), at) != seen.end())
      return Fail("its metadata list does not end");
    seen.push_back(at);
    if (at > fileSize_ || fileSize_ - at < kMetaEntryHeader)
      return Fail("its metadata lies past the end of the file");
    uint8_t e[kMetaEntryHeader];
    if (Status s = ReadAt(fd, path_, at, e); !s) return s;
    uint32_t tag = static_cast<uint32_t>(LoadBe(e, 4));
    // Entry header: a 4-byte tag, a flags byte, a 24-bit length and an 8-byte next offset.
    uint32_t length = static_cast<uint32_t>(LoadBe(e + 5, 3));
    uint64_t next = LoadBe(e + 8, 8);
    if (tag == FourCc("CHT2") || tag == FourCc("CHTR")) {
      if (length > kMaxMetaLength || length > fileSize_ - at - kMetaEntryHeader)
        return Fail("its track metadata is out of range");
      std::string line(length, '\0');
      if (Status s = ReadAt(fd, path_, at + kMetaEntryHeader,
                            std::span(reinterpret_cast<uint8_t*>(line.data()), line.size()));
          !s)
        return s;
      // The line is cut at its first zero byte, which drops any terminator stored with it.
      line.resize(std::strlen(line.c_str()));
      Track t;
      uint32_t number = 0;
      // Tracks must be numbered 1, 2, 3 and so on in chain order; entries with other tags are
      // skipped.
      if (!ParseCount(Field(line, "TRACK"), kMaxTracks, number) || number != tracks_.size() + 1 ||
          !ParseCount(Field(line, "FRAMES"), 1u << 30, t.frames))
        return Fail("its track metadata \"" + line + "\" is not understood");
      t.number = static_cast<int>(number);
      t.type = Field(line, "TYPE");
      const TypeInfo* info = nullptr;
      for (const TypeInfo& ti : kTypes)
        if (t.type == ti.name) info = &ti;
      if (!info)
        return Fail("track " + std::to_string(number) + " has the unknown type \"" + t.type + "\"");
      t.frameBytes = info->dataBytes;
      t.audio = info->audio;
      // Only CHT2 lines carry PREGAP and PGTYPE; a PGTYPE that begins with V sets pregapStored.
      if (tag == FourCc("CHT2")) {
        if (!ParseCount(Field(line, "PREGAP"), 1u << 30, t.pregap))
          return Fail("its track metadata \"" + line + "\" is not understood");
        t.pregapStored = Field(line, "PGTYPE").starts_with("V");
      }
      t.chdFrame = frame;
      t.binOffset = bin;
      // In the CHD a track's frames are padded to a multiple of kTrackPadding, while the BIN holds
      // them unpadded at the type's bytes per frame. With a kTrackPadding of 4, a 10-frame track
      // would take 12 CHD frames.
      uint64_t padded =
          uint64_t{t.frames} + (kTrackPadding - t.frames % kTrackPadding) % kTrackPadding;
      // frame never passes totalFrames, so this subtraction cannot wrap.
      if (padded > totalFrames - frame) return Fail("its tracks run past the end of the image");
      frame += static_cast<uint32_t>(padded);
      bin += uint64_t{t.frames} * t.frameBytes;
      tracks_.push_back(std::move(t));
    }
    at = next;
  }
  if (tracks_.empty()) return Fail("it has no CD track list (not a CD image)");
  binSize_ = bin;
  if (binSize_ == 0) return Fail("its tracks hold no frames");
  return Status::Ok();
}

// Half-open BIN byte ranges of the audio tracks that have frames, in track order.
std::vector<std::pair<uint64_t, uint64_t>> Image::AudioRanges() const {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (const Track& t : tracks_)
    if (t.audio && t.frames > 0)
      out.emplace_back(t.binOffset, t.binOffset + uint64_t{t.frames} * t.frameBytes);
  return out;
}

bool Image::FirstTrackRawData() const {
  return !tracks_.empty() && !tracks_[0].audio && tracks_[0].frameBytes == kSectorBytes;
}

// Returns the last track whose binOffset is at or before `at`; a smaller position maps to the
// first track. Open guarantees a non-empty track list sorted by binOffset, because bin only grows.
const Track& Image::TrackAt(uint64_t at) const {
  auto it = std::upper_bound(tracks_.begin(), tracks_.end(), at,
                             [](uint64_t v, const Track& t) { return v < t.binOffset; });
  return *(it == tracks_.begin() ? it : it - 1);
}

// `out` must hold hunkBytes_ bytes. `d` keeps its buffers between calls, and each call resizes
// them to fit.
Status Image::DecodeHunk(uint32_t h, Decoder& d, int fd, std::span<uint8_t> out) const {
  const MapEntry& m = map_[h];
  auto broken = [&](const char* what) { return Fail("hunk " + std::to_string(h) + " " + what); };
  if (m.type == MapEntry::kZero) {
    std::memset(out.data(), 0, out.size());
    return Status::Ok();
  }
  // The packed bytes are read whole, at the offset and length the map gave.
  d.packed.resize(m.length);
  if (Status s = ReadAt(fd, path_, m.offset, d.packed); !s) return s;
  const uint32_t frames = framesPerHunk();
  if (m.type == MapEntry::kStored) {
    std::memcpy(out.data(), d.packed.data(), hunkBytes_);
  } else if (codecs_[m.type] == Codec::kCdFlac) {
    d.sectors.resize(size_t{frames} * kSectorBytes);
    d.subcode.resize(size_t{frames} * kSubcodeBytes);
    // FLAC block size: a quarter of the hunk's sector bytes, halved until it is at most
    // kSectorBytes. Example: 8 frames of 2352 bytes give 4704, halved once to 2352.
    uint32_t block = frames * kSectorBytes / 4;
    while (block > kSectorBytes) block /= 2;
    size_t used = 0;
    // Unflac reports in `used` how many packed bytes the sector data took; the subcode stream is
    // whatever follows.
    if (!d.Unflac(d.packed, d.sectors, block, used)) return broken("has a broken FLAC stream");
    if (!d.Inflate(std::span(d.packed).subspan(used), d.subcode))
      return broken("has a broken subcode stream");
    // The streams hold all sector data first and all subcode after it, and each frame is rebuilt
    // as its sector followed by its subcode.
    for (uint32_t f = 0; f < frames; ++f) {
      std::memcpy(out.data() + size_t{f} * kFrameBytes, d.sectors.data() + size_t{f} * kSectorBytes,
                  kSectorBytes);
      std::memcpy(out.data() + size_t{f} * kFrameBytes + kSectorBytes,
                  d.subcode.data() + size_t{f} * kSubcodeBytes, kSubcodeBytes);
    }
  } else {
    // Packed layout: one flag bit per frame marking rebuilt ECC, then the sector stream length in
    // 2 bytes (3 for hunks of 64 KiB or more), then the sector stream, then the subcode stream.
    const size_t eccBytes = (frames + 7) / 8;
    const size_t lengthBytes = hunkBytes_ < 65536 ? 2 : 3;
    if (m.length < eccBytes + lengthBytes) return broken("is too short");
    const uint8_t* p = d.packed.data();
    size_t baseLength = static_cast<size_t>(LoadBe(p + eccBytes, static_cast<int>(lengthBytes)));
    size_t head = eccBytes + lengthBytes;
    if (baseLength > m.length - head) return broken("is shorter than its sector stream");
    std::span<const uint8_t> base(p + head, baseLength);
    std::span<const uint8_t> sub(p + head + baseLength, m.length - head - baseLength);
    d.sectors.resize(size_t{frames} * kSectorBytes);
    d.subcode.resize(size_t{frames} * kSubcodeBytes);
    bool ok;
    switch (codecs_[m.type]) {
      case Codec::kCdLzma:
        ok = d.Unlzma(base, d.sectors) && d.Inflate(sub, d.subcode);
        break;
      case Codec::kCdZstd:
        ok = d.Unzstd(base, d.sectors) && d.Unzstd(sub, d.subcode);
        break;
      default:
        ok = d.Inflate(base, d.sectors) && d.Inflate(sub, d.subcode);
        break;
    }
    if (!ok) return broken("has a broken compressed stream");
    for (uint32_t f = 0; f < frames; ++f) {
      uint8_t* s = out.data() + size_t{f} * kFrameBytes;
      std::memcpy(s, d.sectors.data() + size_t{f} * kSectorBytes, kSectorBytes);
      std::memcpy(s + kSectorBytes, d.subcode.data() + size_t{f} * kSubcodeBytes, kSubcodeBytes);
      // Flag bits run low bit first in each byte: frame 9 is bit 1 of the second byte.
      if (p[f / 8] & (1u << (f % 8))) {
        // The encoder left out sync and parity it could rebuild; the EDC is
        // stored. Mode 2 parity counts the header as zero.
        std::memcpy(s, sector::kSync.data(), sector::kSyncSize);
        uint8_t header[sector::kHeaderSize];
        std::memcpy(header, s + sector::kHeaderOffset, sector::kHeaderSize);
        if (s[sector::kModeOffset] == sector::kMode2)
          std::memset(s + sector::kHeaderOffset, 0, sector::kHeaderSize);
        ecc::ComputeP(s + sector::kHeaderOffset);
        ecc::ComputeQ(s + sector::kHeaderOffset);
        // The real header is put back after parity, so only the parity computation saw the zeros.
        std::memcpy(s + sector::kHeaderOffset, header, sector::kHeaderSize);
      }
    }
  }
  // Only hunks from a compressed map carry a CRC; a Self copy takes the checked flag and the CRC
  // of the hunk it copies.
  if (m.checked && Crc16(out.data(), hunkBytes_) != m.crc) return broken("does not match its CRC");
  return Status::Ok();
}

}  // namespace zp::chd
