// The ISO 9660 file system of a disc image: which file of the disc holds a
// byte of the image. Reads a raw image of 2352-byte sectors (user data at
// sector offset 24 in Mode 2, 16 in Mode 1) or a plain image of 2048-byte
// sectors, and only the sectors it needs: the volume descriptor and the
// directories, one pread each.
//
// Disc directories come from outside and are not trusted: a directory that
// points at itself or an ancestor, an extent past the end of the image, a
// record that runs past its sector, a name with "/", "\" or "..", or more
// directories, records or depth than any real disc has, ends the reading
// with an error that names the directory.
//
// Left out: multi-extent files (each extent is listed as a file of its own),
// Joliet and Rock Ridge names (the plain ISO 9660 names are used).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace zp::iso {

inline constexpr uint64_t kBlockSize = 2048;          // one logical sector
inline constexpr uint32_t kVolumeDescriptorLba = 16;  // the first descriptor
inline constexpr uint64_t kModeOnePayloadOffset = 16;

// Volume descriptor fields.
inline constexpr size_t kDescriptorType = 0;  // 1: primary, 255: terminator
inline constexpr size_t kDescriptorId = 1;    // "CD001"
inline constexpr uint8_t kPrimaryDescriptor = 1;
inline constexpr uint8_t kDescriptorTerminator = 255;
inline constexpr size_t kVolumeSpaceSize = 80;    // both-endian 32-bit, in blocks
inline constexpr size_t kLogicalBlockSize = 128;  // both-endian 16-bit
inline constexpr size_t kRootRecord = 156;        // 34-byte directory record

// Directory record fields.
inline constexpr size_t kRecordLength = 0;
inline constexpr size_t kExtentLocation = 2;  // both-endian 32-bit
inline constexpr size_t kDataLength = 10;     // both-endian 32-bit
inline constexpr size_t kFlags = 25;
inline constexpr size_t kIdLength = 32;
inline constexpr size_t kId = 33;
inline constexpr size_t kMinRecordLength = 34;  // fixed part + a 1-byte name
inline constexpr uint8_t kFlagDirectory = 0x02;
inline constexpr uint8_t kFlagMultiExtent = 0x80;

// The CD-XA record at the start of the system use area.
inline constexpr size_t kXaRecordSize = 14;
inline constexpr size_t kXaAttributes = 4;  // big-endian 16-bit
inline constexpr size_t kXaSignature = 6;   // "XA"
inline constexpr uint16_t kXaForm1 = 0x0800;
inline constexpr uint16_t kXaForm2 = 0x1000;
inline constexpr uint16_t kXaInterleaved = 0x2000;
inline constexpr uint16_t kXaCdda = 0x4000;
inline constexpr uint16_t kXaDirectory = 0x8000;

// Bounds on what a reading may cost; no real disc comes near them.
inline constexpr int kMaxDepth = 64;
inline constexpr size_t kMaxDirectories = 1 << 16;
inline constexpr size_t kMaxRecords = 1 << 20;
inline constexpr uint64_t kMaxDirectoryBlocks = 1 << 16;  // all directories together

// How logical sectors lie in the image file.
struct Layout {
  uint64_t sectorSize = kBlockSize;  // 2352 for raw images
  uint64_t payloadOffset = 0;        // where a sector's 2048 user bytes start
  bool raw() const { return sectorSize != kBlockSize; }
};

struct DiscFile {
  std::string path;  // from the root, "\" before every part: "\DATA\CHAR\ZAK.BIN"
  uint32_t firstSector = 0;
  uint32_t size = 0;          // data length in bytes
  uint16_t xaAttributes = 0;  // 0 when the record has no CD-XA record
  bool form2() const { return (xaAttributes & kXaForm2) != 0; }
  // Sectors of the extent: the data length counts 2048 bytes per sector,
  // Form 2 files too.
  uint64_t sectors() const { return (uint64_t{size} + kBlockSize - 1) / kBlockSize; }
};

struct DiscTree {
  Layout layout;
  uint64_t imageSectors = 0;
  // In directory order: a directory's files, then its sub-folders' files,
  // each folder in record order.
  std::vector<DiscFile> files;
  // Indices into `files`, by first sector (files of no size left out).
  std::vector<uint32_t> bySector;
};

// Reads the file system of the image at `path`. Fails when the image has no
// ISO 9660 volume or its directories are damaged; the message names the
// image and what is wrong.
// `volume`, when given, tells whether an ISO 9660 volume descriptor was
// found: then a failure is of a disc whose file system was refused.
Result<DiscTree> ReadDiscTree(const std::string& path, bool* volume = nullptr);
// The same over an open file of `size` bytes.
Result<DiscTree> ReadDiscTree(int fd, uint64_t size, const std::string& path,
                              bool* volume = nullptr);

// Where an image position lies in the disc's files.
struct DiscPlace {
  const DiscFile* file = nullptr;  // nullptr: outside any file
  uint64_t offset = 0;             // in the file's data, 2048 bytes per sector
  bool runsPastEnd = false;        // the `length` bytes from there end past the file
};

// The file holding the image byte at `position`, the find's `length` bytes
// counted in the file's data from there. Positions in the system area,
// in directories, in gaps between files and outside a sector's user data
// are outside any file.
DiscPlace Locate(const DiscTree& tree, uint64_t position, uint64_t length);

// "\DATA\CHAR\ZAK.BIN", or "(outside any file)".
std::string DiscFileText(const DiscPlace& place);
inline constexpr const char* kOutsideAnyFile = "(outside any file)";
inline constexpr const char* kRunsPastEnd = " (runs past the end of the file)";

// The disc trees of the containers of a list, each read once. A container
// that is not a disc image, or whose file system cannot be read, has none.
class DiscTreeCache {
 public:
  const DiscTree* Find(const std::string& path);
  // Where a find of `length` bytes at `offset` of `source` lies on its
  // disc; nothing when `source` has no disc tree.
  std::optional<DiscPlace> PlaceOf(const std::string& source, uint64_t offset, uint64_t length);
  // Why a disc image (one with a volume descriptor) has no tree: the
  // reader's message, such as a name it refused; nullptr for a container
  // with a tree, one not asked about yet, and one that is no disc image.
  const std::string* Refused(const std::string& path) const;

 private:
  std::map<std::string, std::optional<DiscTree>> trees_;
  std::map<std::string, std::string> refused_;
};

}  // namespace zp::iso
