// CHD v5 CD images (the files `chdman createcd` makes): the header, the hunk
// map, the CD track list, and the bytes of the single BIN that
// `chdman extractcd` makes of the image (data and audio tracks back to
// back, pad frames and subcode left out, audio little-endian).
//
// A CHD stores the disc in hunks of whole 2448-byte frames (a 2352-byte
// sector and 96 subcode bytes), each hunk compressed on its own. Every
// decoded hunk is checked against the CRC-16 its map entry carries.
// All integers in the file are big-endian.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/result.h"

namespace zp::chd {

inline constexpr char kMagic[8] = {'M', 'C', 'o', 'm', 'p', 'r', 'H', 'D'};
inline constexpr uint32_t kHeaderSize = 124;
inline constexpr uint32_t kVersion = 5;
inline constexpr uint32_t kFrameBytes = 2448;  // sector + subcode
inline constexpr uint32_t kSectorBytes = 2352;
inline constexpr uint32_t kSubcodeBytes = 96;
// Tracks are stored padded with zero frames to a multiple of this.
inline constexpr uint32_t kTrackPadding = 4;

// Bounds that keep a hostile header from asking for unbounded memory: a
// hunk of at most 512 frames, an image of at most 4 GiB (a CD holds less
// than 1 GiB).
inline constexpr uint32_t kMaxHunkFrames = 512;
inline constexpr uint64_t kMaxLogicalBytes = uint64_t{1} << 32;

// True when the bytes start with the CHD tag.
bool HasMagic(const uint8_t* bytes, size_t size);
// The same test on a file, reading its first 8 bytes.
bool IsChdFile(const std::string& path);

// CRC-16/CCITT-FALSE, the check of the map and of every hunk.
uint16_t Crc16(const uint8_t* bytes, size_t size, uint16_t crc = 0xFFFF);

enum class Codec : uint8_t { kNone, kCdZlib, kCdLzma, kCdZstd, kCdFlac };

// One hunk as the map tells it. `type` is a compressor slot (0-3), kStored
// (raw bytes) or kSelf (a copy of the earlier hunk `offset`); kZero is a
// hunk of zeros (an uncompressed map's entry 0).
struct MapEntry {
  static constexpr uint8_t kStored = 4;
  static constexpr uint8_t kSelf = 5;
  static constexpr uint8_t kZero = 0xFF;
  uint8_t type = kZero;
  uint16_t crc = 0;
  bool checked = false;  // the crc counts
  uint32_t length = 0;
  uint64_t offset = 0;
  uint32_t source = 0;  // the hunk whose bytes these are (itself unless a copy)
};

// One track from the CHT2/CHTR metadata.
struct Track {
  int number = 0;
  std::string type;     // MODE1_RAW, MODE2_RAW, AUDIO, ...
  uint32_t frames = 0;  // stored frames
  uint32_t pregap = 0;  // frames; inside `frames` when pregapStored
  bool pregapStored = false;
  uint32_t frameBytes = 0;  // bytes of each frame in the BIN
  bool audio = false;
  uint32_t chdFrame = 0;   // first frame in the image
  uint64_t binOffset = 0;  // first byte in the single BIN
};

// Decoder state for one thread: the codec streams and scratch buffers.
class Decoder;

class Image {
 public:
  // Reads and checks the header, map and track list of the CHD at `path`.
  static Result<std::shared_ptr<const Image>> Open(const std::string& path);

  const std::string& path() const { return path_; }
  uint64_t fileSize() const { return fileSize_; }
  uint32_t hunkBytes() const { return hunkBytes_; }
  uint32_t hunkCount() const { return static_cast<uint32_t>(map_.size()); }
  uint32_t framesPerHunk() const { return hunkBytes_ / kFrameBytes; }
  const std::vector<Track>& tracks() const { return tracks_; }
  const std::vector<MapEntry>& map() const { return map_; }
  Codec codec(int slot) const { return codecs_[slot]; }
  // Size of the single BIN.
  uint64_t binSize() const { return binSize_; }
  // The BIN byte ranges of audio tracks, ascending.
  std::vector<std::pair<uint64_t, uint64_t>> AudioRanges() const;
  // True when the first track holds raw 2352-byte data sectors.
  bool FirstTrackRawData() const;

  // Decodes hunk `h` into `out` (hunkBytes() bytes) with `decoder`'s state,
  // reading the file through `fd`. A mismatching CRC, a short or broken
  // stream fail naming the hunk.
  Status DecodeHunk(uint32_t h, Decoder& decoder, int fd, std::span<uint8_t> out) const;

  // The track that holds BIN byte `at` (below binSize()).
  const Track& TrackAt(uint64_t at) const;

 private:
  Status ReadHeader(int fd);
  Status ReadCompressedMap(int fd);
  Status ReadPlainMap(int fd);
  Status ReadTracks(int fd);
  Status Fail(const std::string& what) const;

  std::string path_;
  uint64_t fileSize_ = 0;
  uint64_t logicalBytes_ = 0;
  uint64_t mapOffset_ = 0;
  uint64_t metaOffset_ = 0;
  uint32_t hunkBytes_ = 0;
  Codec codecs_[4] = {Codec::kNone, Codec::kNone, Codec::kNone, Codec::kNone};
  bool compressed_ = false;
  std::vector<MapEntry> map_;
  std::vector<Track> tracks_;
  uint64_t binSize_ = 0;
};

class Decoder {
 public:
  Decoder();
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Raw deflate, LZMA1, zstd and FLAC streams into exactly out.size() bytes.
  bool Inflate(std::span<const uint8_t> in, std::span<uint8_t> out);
  bool Unlzma(std::span<const uint8_t> in, std::span<uint8_t> out);
  bool Unzstd(std::span<const uint8_t> in, std::span<uint8_t> out);
  // FLAC frames of 16-bit stereo into big-endian samples; `used` tells how
  // many input bytes the frames took.
  bool Unflac(std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t blockSize,
              size_t& used);

  std::vector<uint8_t> packed;  // a hunk as stored
  std::vector<uint8_t> sectors;
  std::vector<uint8_t> subcode;

  struct State;  // the codec libraries' streams

 private:
  std::unique_ptr<State> state_;
};

// Reads BIN bytes of an image: a small cache of decoded hunks for reads
// here and there, and, for a reader that goes front to back, a stream of
// the hunks of data tracks decoded ahead in order by worker threads into a
// ring of buffers. One per thread.
class BinReader {
 public:
  BinReader(std::shared_ptr<const Image> image, int fd);
  ~BinReader();
  BinReader(const BinReader&) = delete;
  BinReader& operator=(const BinReader&) = delete;

  // Reads BIN bytes [at, at + out.size()), which must lie below binSize().
  Status Read(uint64_t at, std::span<uint8_t> out);
  // Reads of BIN bytes in [begin, end) will come in ascending order: their
  // hunks are decoded ahead.
  void StreamFrom(uint64_t begin, uint64_t end);
  // Decodes every hunk of the data tracks in order through the stream,
  // keeping nothing (a measure of the decoder alone).
  Status DecodeAll();

 private:
  class Stream;
  // Read() hunk by hunk through the stream, the cache or the decoder.
  Status ReadInOrder(uint64_t at, std::span<uint8_t> out);
  // The decoded hunk `h`: from the stream, the cache or decoded now.
  Result<const uint8_t*> Hunk(uint32_t h);

  std::shared_ptr<const Image> image_;
  int fd_;
  Decoder decoder_;
  struct Cached {
    uint32_t hunk = 0;
    uint64_t used = 0;
    std::vector<uint8_t> bytes;
  };
  std::vector<Cached> cache_;
  uint64_t clock_ = 0;
  std::unique_ptr<Stream> stream_;
};

}  // namespace zp::chd
