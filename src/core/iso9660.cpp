/*
 * Reads the ISO 9660 directory tree of a disc image and maps image byte positions to the disc file
 * holding them. A TreeReader, fed by a read callback over either a plain file or a decoded CHD
 * container, picks the sector layout from the sync pattern, walks the volume descriptors to the
 * primary one and recurses through the directories, bounded by visited-sector, depth, count and
 * size limits. Locate binary-searches the sector-sorted index, FindFile matches paths
 * case-insensitively, ReadFileData copies a file's user bytes, and DiscTreeCache reads each
 * image's tree once and keeps why a disc's tree was refused.
 */
#include "core/iso9660.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <span>

#include "core/chd.h"
#include "core/container.h"
#include "core/disc_file_data.h"
#include "core/file_io.h"
#include "core/sector.h"

namespace zp::iso {

namespace {

using Block = std::array<uint8_t, kBlockSize>;

// Both-endian fields hold the value little-endian, then big-endian; only the first copy is read,
// and the two are not compared.
uint32_t BothEndian32(const uint8_t* p) {
  return LoadLe32(p);  // the little-endian half comes first
}

// Reads `out.size()` bytes of the image at a position, or fails.
using ImageRead = std::function<Status(std::span<uint8_t> out, uint64_t at)>;

// Read runs FindLayout, then ReadVolume, which fills tree_ while visited_ and the counters bound
// the walk; Read moves tree_ out, so a reader serves one call.
class TreeReader {
 public:
  TreeReader(ImageRead read, uint64_t size, const std::string& path)
      : read_(std::move(read)), size_(size), path_(path) {}

  // True once an ISO 9660 volume descriptor was read: the image is a disc,
  // and a failure after that is of its file system.
  bool volume() const { return volume_; }

  // Sorting bySector only after the whole walk is what lets Locate binary-search it; std::sort is
  // not stable, so files sharing a first sector keep no set order.
  Result<DiscTree> Read() {
    if (Status s = FindLayout(); !s) return s;
    if (Status s = ReadVolume(); !s) return s;
    std::sort(tree_.bySector.begin(), tree_.bySector.end(), [&](uint32_t a, uint32_t b) {
      return tree_.files[a].firstSector < tree_.files[b].firstSector;
    });
    return std::move(tree_);
  }

 private:
  Status Fail(const std::string& what) const {
    return Status::Fail("No disc file system in \"" + path_ + "\": " + what);
  }

  // The layout stays plain (2048-byte sectors, no offset) unless the image is raw; for raw Mode 1,
  // the descriptor's user bytes start at 16 * 2352 + 16 = 37648.
  Status FindLayout() {
    Layout& l = tree_.layout;
    std::array<uint8_t, sector::kHeaderOffset + sector::kHeaderSize> head{};
    const uint64_t descriptorEnd = uint64_t{kVolumeDescriptorLba + 1} * sector::kSize;
    // A size that is not a whole number of raw sectors, or too small to reach past sector 16, is
    // taken as plain without any read.
    if (size_ % sector::kSize == 0 && size_ >= descriptorEnd) {
      if (Status s = read_(head, 0); !s) return s;
      if (sector::HasSync(head.data())) {
        // The mode byte of the descriptor's sector tells where its data is.
        if (Status s = read_(head, kVolumeDescriptorLba * sector::kSize); !s) return s;
        l.sectorSize = sector::kSize;
        l.payloadOffset =
            head[sector::kModeOffset] == 1 ? kModeOnePayloadOffset : sector::kPayloadOffset;
      }
    }
    tree_.imageSectors = size_ / l.sectorSize;
    // The first descriptor sits at sector 16, so an image of 16 sectors or fewer cannot hold it.
    if (tree_.imageSectors <= kVolumeDescriptorLba) return Fail("too small for a disc image");
    return Status::Ok();
  }

  // Refusing sectors past the image turns a damaged extent into a file system message instead of a
  // short read.
  Status ReadBlock(uint64_t lba, Block& out) {
    if (lba >= tree_.imageSectors)
      return Fail("sector " + std::to_string(lba) + " is past the end of the image");
    const Layout& l = tree_.layout;
    return read_(out, lba * l.sectorSize + l.payloadOffset);
  }

  // Every descriptor sector must carry "CD001"; a terminator ends the set, other types are
  // skipped, and the first primary descriptor starts the walk at its root record. At most sectors
  // 16 to 80 are looked at.
  Status ReadVolume() {
    Block b;
    for (uint64_t lba = kVolumeDescriptorLba; lba < tree_.imageSectors; ++lba) {
      if (lba - kVolumeDescriptorLba > 64) break;  // the descriptor set is a few sectors
      if (Status s = ReadBlock(lba, b); !s) return s;
      if (std::memcmp(b.data() + kDescriptorId, "CD001", 5) != 0)
        return Fail("no ISO 9660 volume descriptor at sector " + std::to_string(lba));
      // Set before the type checks, so any later failure is reported as a refused disc, not as a
      // non-disc.
      volume_ = true;
      if (b[kDescriptorType] == kDescriptorTerminator) break;
      if (b[kDescriptorType] != kPrimaryDescriptor) continue;
      // ReadBlock always reads 2048 bytes per logical sector, so any other block size is refused.
      if (LoadLe16(b.data() + kLogicalBlockSize) != kBlockSize)
        return Fail("logical blocks of " + std::to_string(LoadLe16(b.data() + kLogicalBlockSize)) +
                    " bytes");
      const uint8_t* root = b.data() + kRootRecord;
      if (root[kRecordLength] < kMinRecordLength || !(root[kFlags] & kFlagDirectory))
        return Fail("the root directory record is damaged");
      return ReadDirectory(BothEndian32(root + kExtentLocation), BothEndian32(root + kDataLength),
                           "", 0);
    }
    return Fail("no primary volume descriptor");
  }

  // A folder's records are kept until all its parent's sectors are read, so its files come after
  // the parent's files in the list.
  struct SubFolder {
    uint32_t lba;
    uint32_t size;
    std::string path;
  };

  // Limits are checked before any read: depth, folder count, the extent inside the image, and the
  // running total of folder sectors. Example: a size of 4097 bytes gives (4097 + 2047) / 2048 = 3
  // blocks.
  Status ReadDirectory(uint32_t lba, uint32_t size, const std::string& path, int depth) {
    const std::string shown = path.empty() ? "\\" : path;
    if (depth > kMaxDepth) return Fail("folders nested deeper than 64 at " + shown);
    if (++directories_ > kMaxDirectories) return Fail("more than 65536 folders");
    const uint64_t blocks = (uint64_t{size} + kBlockSize - 1) / kBlockSize;
    if (uint64_t{lba} + blocks > tree_.imageSectors)
      return Fail("folder " + shown + " runs past the end of the image");
    // visited_ covers the whole walk, so a loop through the folder itself or an ancestor fails,
    // and so does a second folder sharing an extent.
    if (!visited_.insert(lba).second)
      return Fail("folder " + shown + " points back at sector " + std::to_string(lba));
    directoryBlocks_ += blocks;
    if (directoryBlocks_ > kMaxDirectoryBlocks)
      return Fail("folders of more than 65536 sectors in all");

    std::vector<SubFolder> subFolders;
    Block b;
    for (uint64_t n = 0; n < blocks; ++n) {
      if (Status s = ReadBlock(lba + n, b); !s) return s;
      size_t pos = 0;
      // A record length of 0 ends the records of this sector.
      while (pos < kBlockSize && b[pos + kRecordLength] != 0) {
        const std::string where = "folder " + shown + ", sector " + std::to_string(lba + n) +
                                  " at " + std::to_string(pos);
        const size_t length = b[pos + kRecordLength];
        if (length < kMinRecordLength) return Fail("record too short in " + where);
        if (pos + length > kBlockSize) return Fail("record runs past its sector in " + where);
        // The count runs over all folders, not per folder.
        if (++records_ > kMaxRecords) return Fail("more than 1048576 records");
        const uint8_t* r = b.data() + pos;
        // pos moves on before any skip, so each continue below goes to the next record.
        pos += length;
        const size_t idLength = r[kIdLength];
        if (kId + idLength > length) return Fail("name runs past its record in " + where);
        // Identifiers 0 and 1 are the folder's own and its parent's records; walking them would
        // revisit sectors already read.
        if (idLength == 1 && (r[kId] == 0 || r[kId] == 1)) continue;  // "." and ".."
        Result<std::string> name = FileName(r + kId, idLength, where);
        if (!name) return name.status();
        const uint32_t extent = BothEndian32(r + kExtentLocation);
        const uint32_t dataLength = BothEndian32(r + kDataLength);
        const std::string child = path + "\\" + *name;
        if (r[kFlags] & kFlagDirectory) {
          subFolders.push_back({extent, dataLength, child});
          continue;
        }
        DiscFile f{child, extent, dataLength, XaAttributes(r, idLength, length)};
        // Audio files name sectors of an audio track, not of this image.
        if (f.xaAttributes & kXaCdda) continue;
        // The check uses the rounded-up sector count, so a partly used last sector must lie inside
        // the image too.
        if (f.firstSector + f.sectors() > tree_.imageSectors)
          return Fail("file " + child + " runs past the end of the image");
        // The index is taken before the push, so it is f's position; empty files stay in `files`
        // for FindFile but hold no image byte, so Locate never sees them.
        if (f.size != 0) tree_.bySector.push_back(static_cast<uint32_t>(tree_.files.size()));
        tree_.files.push_back(std::move(f));
      }
    }
    for (const SubFolder& sub : subFolders) {
      if (Status s = ReadDirectory(sub.lba, sub.size, sub.path, depth + 1); !s) return s;
    }
    return Status::Ok();
  }

  // The identifier without its ";1" version and the "." of a name without
  // extension; refused when it could name anything but one file in its
  // folder.
  Result<std::string> FileName(const uint8_t* id, size_t length, const std::string& where) {
    // Example: "ZAK.BIN;1" becomes "ZAK.BIN", and "README.;1" becomes "README". Empty, ".", "..",
    // control characters, DEL, '/' and '\' are refused because they would break or escape the
    // "\"-joined path.
    std::string name(reinterpret_cast<const char*>(id), length);
    size_t semicolon = name.find(';');
    if (semicolon != std::string::npos) name.resize(semicolon);
    if (!name.empty() && name.back() == '.' && name != "." && name != "..") name.pop_back();
    bool bad = name.empty() || name == "." || name == "..";
    for (char ch : name) {
      unsigned char c = static_cast<unsigned char>(ch);
      if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') bad = true;
    }
    if (bad) return Fail("a name that is no file name in " + where);
    return name;
  }

  // The system use area follows the name, after one padding byte when the name length is even: 9
  // bytes give 33 + 9 = 42, 10 bytes give 33 + 10 + 1 = 44. Returns 0 when no 14-byte "XA" record
  // fits there.
  static uint16_t XaAttributes(const uint8_t* r, size_t idLength, size_t length) {
    const size_t systemUse = kId + idLength + (idLength % 2 == 0 ? 1 : 0);
    if (systemUse + kXaRecordSize > length) return 0;
    const uint8_t* xa = r + systemUse;
    if (xa[kXaSignature] != 'X' || xa[kXaSignature + 1] != 'A') return 0;
    return static_cast<uint16_t>((xa[kXaAttributes] << 8) | xa[kXaAttributes + 1]);
  }

  ImageRead read_;
  uint64_t size_;
  // Holds a reference, so the caller's path string must outlive the reader.
  const std::string& path_;
  bool volume_ = false;
  DiscTree tree_;
  std::set<uint32_t> visited_;
  // These three counters run over the whole walk and enforce kMaxDirectories, kMaxRecords and
  // kMaxDirectoryBlocks.
  size_t directories_ = 0;
  size_t records_ = 0;
  uint64_t directoryBlocks_ = 0;
};

}  // namespace

namespace {

// `volume` is set on failure too, so callers can tell a refused disc from an image that is no
// disc.
Result<DiscTree> ReadTree(ImageRead read, uint64_t size, const std::string& path, bool* volume) {
  TreeReader reader(std::move(read), size, path);
  Result<DiscTree> tree = reader.Read();
  if (volume) *volume = reader.volume();
  return tree;
}

}  // namespace

// The descriptor stays owned by the caller; each read goes through PreadExact at the given
// position.
Result<DiscTree> ReadDiscTree(int fd, uint64_t size, const std::string& path, bool* volume) {
  return ReadTree(
      [fd, &path](std::span<uint8_t> out, uint64_t at) { return PreadExact(fd, out, at, path); },
      size, path, volume);
}

// `volume` is cleared first so that an open or stat failure reports no disc. The file is opened
// without blocking and refused unless regular before any read.
Result<DiscTree> ReadDiscTree(const std::string& path, bool* volume) {
  if (volume) *volume = false;
  FileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return Status::Fail(ErrnoMessage("Cannot open", path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Status::Fail(ErrnoMessage("Cannot open", path, errno));
  if (!S_ISREG(st.st_mode)) return Status::Fail("Cannot open \"" + path + "\": not a regular file");
  if (!chd::IsChdFile(path))
    return ReadDiscTree(fd.get(), static_cast<uint64_t>(st.st_size), path, volume);
  // A CHD image: the file system of the BIN made of it, its hunks decoded
  // as they are read.
  Result<ContainerFile> image = ContainerFile::Open(path);
  if (!image) return image.status();
  // The callback captures `image` by reference, which holds because the whole tree is read within
  // this call.
  return ReadTree([&image](std::span<uint8_t> out, uint64_t at) { return image->Read(at, out); },
                  image->size(), path, volume);
}

// Example, plain layout: position 36864 is sector 18, byte 0; a 5000-byte file from sector 17
// gives offset 2048, and a length of 4000 ends at 6048 > 5000, so runsPastEnd is set.
DiscPlace Locate(const DiscTree& tree, uint64_t position, uint64_t length) {
  const Layout& l = tree.layout;
  const uint64_t sector = position / l.sectorSize;
  const uint64_t within = position % l.sectorSize;
  // Bytes in a raw sector's header or after its 2048 user bytes belong to no file.
  if (within < l.payloadOffset || within >= l.payloadOffset + kBlockSize) return {};
  // The last file starting at or before the sector, and a few before it in
  // case extents overlap.
  auto after =
      std::upper_bound(tree.bySector.begin(), tree.bySector.end(), sector,
                       [&](uint64_t s, uint32_t k) { return s < tree.files[k].firstSector; });
  // Candidates are tried from the latest first sector back, at most 64; the first whose data
  // covers the byte wins.
  for (int tries = 0; after != tree.bySector.begin() && tries < 64; ++tries) {
    const DiscFile& f = tree.files[*--after];
    const uint64_t offset = (sector - f.firstSector) * kBlockSize + (within - l.payloadOffset);
    if (offset < f.size) return {&f, offset, offset + length > f.size};
  }
  return {};
}

namespace {

char FoldedPathChar(char c) {
  if (c == '/') return '\\';
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

// Leading separators are dropped, then each file is compared in list order with '/' taken as '\'
// and ASCII letters folded; the first match wins.
const DiscFile* FindFile(const DiscTree& tree, std::string_view path) {
  while (!path.empty() && (path.front() == '\\' || path.front() == '/')) path.remove_prefix(1);
  if (path.empty()) return nullptr;
  for (const DiscFile& f : tree.files) {
    // Every listed path is "\" + the parts.
    const std::string_view p = std::string_view(f.path).substr(1);
    if (p.size() != path.size()) continue;
    bool same = true;
    for (size_t i = 0; i < p.size() && same; ++i)
      same = FoldedPathChar(p[i]) == FoldedPathChar(path[i]);
    if (same) return &f;
  }
  return nullptr;
}

// Copies up to `limit` bytes, one logical sector at a time, skipping raw headers: for raw Mode 1,
// a file at sector 20 has its second block at (20 + 1) * 2352 + 16 = 49408. The image is opened
// anew on each call.
Result<std::vector<uint8_t>> ReadFileData(const std::string& imagePath, const DiscTree& tree,
                                          const DiscFile& file, uint64_t limit) {
  // Through the container file, which reads every kind of image the
  // scanner reads.
  Result<ContainerFile> image = ContainerFile::Open(imagePath);
  if (!image) return image.status();
  const uint64_t size = std::min<uint64_t>(file.size, limit);
  std::vector<uint8_t> data(size);
  const Layout& l = tree.layout;
  for (uint64_t at = 0; at < size; at += kBlockSize) {
    const uint64_t position = (file.firstSector + at / kBlockSize) * l.sectorSize + l.payloadOffset;
    // Only the last block can be short.
    const uint64_t n = std::min<uint64_t>(kBlockSize, size - at);
    if (position + n > image->size())
      return Status::Fail("Cannot read " + file.path + " of \"" + imagePath +
                          "\": it runs past the end of the image");
    if (Status s = image->Read(position, std::span<uint8_t>(data.data() + at, n)); !s) return s;
  }
  return data;
}

std::string DiscFileText(const DiscPlace& place) {
  return place.file ? place.file->path : kOutsideAnyFile;
}

// The first ask for a path reads its tree and stores it, a failure as nullopt, so each path is
// read once; the message goes to refused_ only when a volume descriptor was found.
const DiscTree* DiscTreeCache::Find(const std::string& path) {
  auto it = trees_.find(path);
  if (it == trees_.end()) {
    bool volume = false;
    Result<DiscTree> tree = ReadDiscTree(path, &volume);
    if (!tree && volume) refused_.emplace(path, tree.message());
    it =
        trees_.emplace(path, tree ? std::optional<DiscTree>(std::move(*tree)) : std::nullopt).first;
  }
  return it->second ? &*it->second : nullptr;
}

const std::string* DiscTreeCache::Refused(const std::string& path) const {
  auto it = refused_.find(path);
  return it == refused_.end() ? nullptr : &it->second;
}

// Find may read the image on the first ask for `source`.
std::optional<DiscPlace> DiscTreeCache::PlaceOf(const std::string& source, uint64_t offset,
                                                uint64_t length) {
  const DiscTree* tree = Find(source);
  if (!tree) return std::nullopt;
  return Locate(*tree, offset, length);
}

}  // namespace zp::iso
