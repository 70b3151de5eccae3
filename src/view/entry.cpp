/*
 * Opens a find out of its container. OpenEntry checks the file's size and the big-file question,
 * reads a window over the find's listed span, and hands it to ReadEntry. ReadEntry parses the
 * id/flag, CLUT and image blocks through the cursor, checks each block against the TIM limits and
 * the listed byte count, and unpacks the pixels. ClaimedEntrySize runs only for CHD images, where
 * it cuts the window to the header's claim. ReReadModeByte fetches the stored mode byte with
 * pread, and the InfoRows family builds the Info view, which InfoRowOfField searches by block
 * name.
 */
#include "view/entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/container.h"
#include "core/file_io.h"
#include "core/hex.h"
#include "core/tim_check.h"
#include "view/decode.h"
#include "view/image_data.h"

namespace zp {

namespace {

std::string At(const std::string& path, uint64_t offset) {
  return "\"" + path + "\" at offset " + OffsetText(offset);
}

// Records the failure kind only for callers that passed a pointer; a null out is allowed.
Status Fail(OpenFailure why, OpenFailure* out, std::string message) {
  if (out) *out = why;
  return Status::Fail(std::move(message));
}

Result<Entry> ReadEntry(const Container& c, const std::string& path, uint64_t offset,
                        uint64_t byteCount, const OpenOptions& options, OpenFailure* failure);

// The entry size the header at `offset` claims, read byte by byte through
// `file` (the blocks it reads stay at hand), or kMaxEntrySize when the
// header is no TIM's. Only sizes the window read ahead of the find: every
// check is ReadEntry's.
uint64_t ClaimedEntrySize(ContainerFile& file, uint64_t offset, const OpenOptions& options) {
  const Container c = file.View();
  TimHeader h{};
  uint64_t cursor = offset;
  // This mirrors ReadEntry's id/flag handling, so in both open modes the cursor reaches the CLUT
  // block the same way.
  if (options.mode == OpenMode::kFull) {
    ReadHeaderBlock(h, c, cursor, HeaderBlock::kIdFlags);
    if (options.lenient) KeepModeBits(h);
  } else {
    h = options.kept;
    cursor = SkipStreamBytes(c, cursor, tim::kIdFlagsSize);
  }
  // Every implausible value returns kMaxEntrySize, which leaves the window at the capped listed
  // span; ReadEntry then reports the fault itself.
  if (!IsTimMode(h.mode)) return tim::kMaxEntrySize;
  if (ModeHasClut(h.mode)) {
    ReadHeaderBlock(h, c, cursor, HeaderBlock::kClut);
    if (h.clutColours > tim::kMaxClutColours || h.clutCount > tim::kMaxClutCount)
      return tim::kMaxEntrySize;
    // This steps over the CLUT words, two bytes each, so the image block header is read where it
    // follows them.
    cursor = SkipStreamBytes(c, cursor, 2 * ClutWords(h));
  }
  ReadHeaderBlock(h, c, cursor, HeaderBlock::kImage);
  if (h.imageWidth > tim::kMaxImageWidth || h.imageHeight > tim::kMaxImageHeight)
    return tim::kMaxEntrySize;
  // The claim is capped like the listed span, so the window never exceeds the largest TIM.
  return std::min(EntrySize(h), tim::kMaxEntrySize);
}

}  // namespace

Result<Entry> OpenEntry(const std::string& path, uint64_t offset, uint64_t byteCount,
                        const OpenOptions& options, OpenFailure* failure) {
  // The failure kind is cleared first, so a success or a declined question leaves kNone.
  if (failure) *failure = OpenFailure::kNone;
  Result<uint64_t> size = RegularFileSize(path);
  if (!size) return Fail(OpenFailure::kUnreadable, failure, size.message());
  // A declined question returns a declined() Status and leaves failure at kNone, as the header
  // describes.
  if (!BigFileAccepted(options.confirmBigFile, path, *size))
    return Status::Declined("Opening \"" + path + "\" was declined");
  Result<ContainerFile> file = ContainerFile::Open(path);
  if (!file) return Fail(OpenFailure::kUnreadable, failure, file.message());
  // Just the positions the find spans as listed, at most the largest TIM;
  // anything a header sends the readers to beyond them is read on demand.
  // Every byte of a CHD image costs decoding: there the window is cut to
  // what the header claims.
  uint64_t span = std::min(byteCount, tim::kMaxEntrySize);
  if (file->chd()) span = std::min(span, ClaimedEntrySize(*file, offset, options));
  std::vector<uint8_t> buffer;
  Result<Container> window = ReadFindWindow(*file, offset, span, buffer);
  if (!window) return Fail(OpenFailure::kUnreadable, failure, window.message());
  const Container& c = *window;
  // ReadEntry gets the listed byteCount rather than span, so a CHD window cut to the claim cannot
  // trigger the kByteCount failure.
  Result<Entry> e = ReadEntry(c, path, offset, byteCount, options, failure);
  // A read that failed on the way makes whatever it gave meaningless.
  if (file->failed()) return Fail(OpenFailure::kUnreadable, failure, file->status().message());
  return e;
}

Result<std::vector<uint8_t>> ReadImageData(const std::string& path, uint64_t offset,
                                           const TimHeader& h) {
  Result<ContainerFile> file = ContainerFile::Open(path);
  if (!file) return file.status();
  std::vector<uint8_t> buffer;
  Result<Container> window = ReadFindWindow(*file, offset, EntrySize(h), buffer);
  if (!window) return window.status();
  // The buffer is zero-filled, so bytes that GatherStream cannot reach at the container's end stay
  // 0.
  std::vector<uint8_t> data(ImageDataSize(h), 0);
  // ImageBlockOffset covers the id/flag and CLUT blocks; adding the image block's own header gives
  // the number of stream bytes from offset to the first data byte.
  const uint64_t headerBytes = ImageBlockOffset(h) + tim::kBlockHeaderSize;
  GatherStream(*window, StreamEnd(*window, offset, headerBytes), data.size(), data.data());
  if (file->failed()) return file->status();
  return data;
}

namespace {

Result<Entry> ReadEntry(const Container& c, const std::string& path, uint64_t offset,
                        uint64_t byteCount, const OpenOptions& options, OpenFailure* failure) {
  Entry e;
  uint64_t cursor = offset;  // a stored offset is used where it stands
  if (options.mode == OpenMode::kFull) {
    ReadHeaderBlock(e.header, c, cursor, HeaderBlock::kIdFlags);
    if (options.lenient) KeepModeBits(e.header);
    const TimHeader& h = e.header;
    // Only versions 0 and 1 pass, and every rejected header is reported with all three values it
    // was judged by.
    if (h.id != tim::kId || h.version > 1 || !IsTimMode(h.mode))
      return Fail(OpenFailure::kNotATim, failure,
                  At(path, offset) + ": not a TIM header (id 0x" + Hex(h.id, 2) + ", version " +
                      std::to_string(h.version) + ", mode " + std::to_string(StoredModeByte(h)) +
                      ")");
  } else {
    // kKeepIdFlags takes the id and flags from memory, so only the mode is checked. The stored
    // id/flag bytes are still stepped over, so the CLUT and image blocks come from the file.
    e.header = options.kept;
    if (!IsTimMode(e.header.mode))
      return Fail(
          OpenFailure::kNotATim, failure,
          At(path, offset) + ": mode " + std::to_string(e.header.mode) + " is not a TIM mode");
    cursor = SkipStreamBytes(c, cursor, tim::kIdFlagsSize);
  }
  TimHeader& h = e.header;

  if (ModeHasClut(h.mode)) {
    ReadHeaderBlock(h, c, cursor, HeaderBlock::kClut);
    // The scanner never lists more than this; a larger claim is no TIM and
    // would only make us allocate without end.
    if (h.clutColours > tim::kMaxClutColours || h.clutCount > tim::kMaxClutCount)
      return Fail(OpenFailure::kBadSize, failure,
                  At(path, offset) + ": a CLUT of " + std::to_string(h.clutColours) + " x " +
                      std::to_string(h.clutCount) + " colours is larger than a TIM allows");
    // The scanner never lists one either: with no CLUT words the image block
    // would not be where the entry size and the writers put it.
    if (!HasClut(h))
      return Fail(OpenFailure::kBadSize, failure,
                  At(path, offset) + ": the CLUT block holds no colours (" +
                      std::to_string(h.clutColours) + " x " + std::to_string(h.clutCount) + ")");
    e.clut.resize(ClutWords(h));
    // Read16 moves the cursor, so after the loop it sits on the image block header.
    for (uint16_t& word : e.clut) word = Read16(c, cursor);
  }
  ReadHeaderBlock(h, c, cursor, HeaderBlock::kImage);
  if (h.imageWidth == 0 || h.imageHeight == 0)
    return Fail(OpenFailure::kBadSize, failure,
                At(path, offset) + ": the image is " + std::to_string(h.imageWidth) + " x " +
                    std::to_string(h.imageHeight) + " units");
  if (h.imageWidth > tim::kMaxImageWidth || h.imageHeight > tim::kMaxImageHeight)
    return Fail(OpenFailure::kBadSize, failure,
                At(path, offset) + ": an image of " + std::to_string(h.imageWidth) + " x " +
                    std::to_string(h.imageHeight) + " units is larger than a TIM allows");
  uint64_t entrySize = EntrySize(h);
  // The check uses the listed count rather than the window span, so a header claiming more than
  // the listing fails even when the container holds the bytes.
  if (entrySize > byteCount)
    return Fail(OpenFailure::kByteCount, failure,
                At(path, offset) + ": the header claims " + std::to_string(entrySize) +
                    " bytes, more than the " + std::to_string(byteCount) + " listed");
  // The kind is reset before SetKindFromMode, so a kind carried in a kept header does not survive
  // a changed mode.
  h.kind = kKindNone;
  SetKindFromMode(h);
  SetWidthFromMode(h);
  if (h.widthPixels == 0)
    return Fail(OpenFailure::kBadSize, failure, At(path, offset) + ": the width in pixels is 0");

  // The cursor now stands on the first byte of the image data.
  UnpackPixels(c, cursor, e);
  return e;
}

}  // namespace

Result<uint8_t> ReReadModeByte(const std::string& path, uint64_t offset) {
  struct stat st {};
  Result<FileHandle> fd = OpenRegularFile(path, O_RDONLY, &st);
  if (!fd) return fd.status();
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // In a raw image the mode byte may lie in the next sector's user data.
  bool raw = false;
  // A raw image is recognised only by a size that is a whole number of sectors and a sync pattern
  // at byte 0; any other file is read as a flat file.
  if (size > 0 && size % sector::kSize == 0) {
    uint8_t head[sector::kSyncSize];
    raw = PreadExact(fd->get(), head, 0, path).ok() && sector::HasSync(head);
  }
  // The sector of the offset and the next one hold the mode bytes the
  // cursor needs: the header's first eight bytes end at most one sector on.
  std::vector<uint8_t> sectors;
  Container c(nullptr, size, raw);
  // Only a raw image loads bytes: from the offset rounded down to a sector start, through two
  // sectors or the end of the file, whichever comes first.
  if (raw && offset < size) {
    c.base = offset - offset % sector::kSize;
    c.end = std::min(size, c.base + 2 * sector::kSize);
    sectors.resize(static_cast<size_t>(c.end - c.base));
    if (Status s = PreadExact(fd->get(), sectors, c.base, path); !s) return s;
    c.data = sectors.data();
  }
  uint64_t at = offset;
  // This steps one byte at a time over the kModeOffset bytes before the mode byte, each through
  // CursorStep so a sector gap is skipped. The final CursorStep lands at on the mode byte itself.
  for (uint64_t i = 0; i < tim::kModeOffset; ++i) at = CursorStep(c, at) + 1;
  at = CursorStep(c, at);
  uint8_t mode = 0;
  if (at >= size)
    return Status::Fail("Cannot read the mode byte of " + At(path, offset) +
                        ": past the end of the file");
  // The mode byte is read with pread at its file position, not from the loaded sectors.
  if (Status s = PreadExact(fd->get(), std::span(&mode, 1), at, path); !s) return s;
  return mode;
}

std::vector<InfoRow> InfoRows(const TimHeader& h) {
  std::vector<InfoRow> rows;
  // hexRow leaves the third column empty, while decRow repeats the value in decimal.
  auto hexRow = [&](const char* block, uint64_t v, int digits) {
    rows.push_back({block, Hex(v, digits), ""});
  };
  auto decRow = [&](const char* block, uint64_t v, int digits) {
    rows.push_back({block, Hex(v, digits), std::to_string(v)});
  };
  rows.push_back({"Header:", "", ""});
  hexRow("Signature", h.id, 2);
  hexRow("Version", h.version, 2);
  hexRow("Reserved1", h.reserved1, 2);
  hexRow("Reserved2", h.reserved2, 2);
  // The BPP row shows the mode byte as stored, named by the kind derived from the mode in memory.
  rows.push_back({"BPP", Hex(StoredModeByte(h), 2), std::string(ModeName(h.kind))});
  hexRow("Reserved3", h.reserved3, 2);
  hexRow("Reserved4", h.reserved4, 2);
  hexRow("Reserved5", h.reserved5, 2);
  // The five fields are summed in 64 bits, so no combination overflows. All five at zero drop the
  // Palette group, which changes the row count that InfoRowOfField depends on.
  uint64_t clutSum = uint64_t(h.clutLength) + h.clutOrgX + h.clutOrgY + h.clutColours + h.clutCount;
  if (clutSum != 0) {
    rows.push_back({"", "", ""});
    rows.push_back({"Palette:", "", ""});
    decRow("Length of the CLUT Data", h.clutLength, 8);
    decRow("Palette Org X", h.clutOrgX, 4);
    decRow("Palette Org Y", h.clutOrgY, 4);
    decRow("Number of Colors in CLUT", h.clutColours, 4);
    decRow("Number of CLUTs", h.clutCount, 4);
    // This is the CLUT data size in bytes: two per word.
    rows.push_back({"CLUT Data", "", std::to_string(ClutWords(h) * 2)});
  }
  rows.push_back({"", "", ""});
  rows.push_back({"Image:", "", ""});
  decRow("Length of the Image Data", h.imageLength, 8);
  decRow("Image Org X", h.imageOrgX, 4);
  decRow("Image Org Y", h.imageOrgY, 4);
  decRow("Image Width", h.imageWidth, 4);
  decRow("Image Width (Real)", h.widthPixels, 4);
  decRow("Image Height", h.imageHeight, 4);
  rows.push_back({"Image Data", "", std::to_string(ImageDataSize(h))});
  rows.push_back({"Check", "", CheckText(h)});
  return rows;
}

std::vector<InfoRow> DiscInfoRows(const iso::DiscPlace& place) {
  std::vector<InfoRow> rows;
  rows.push_back({"Disc File", "", iso::DiscFileText(place)});
  // With no disc file the offset cell stays blank, so a disc find always adds exactly two rows.
  if (!place.file) {
    rows.push_back({"Offset in File", "", ""});
  } else {
    rows.push_back({"Offset in File", Hex(place.offset, 8),
                    std::to_string(place.offset) + (place.runsPastEnd ? iso::kRunsPastEnd : "")});
  }
  return rows;
}

std::vector<InfoRow> FindInfoRows(const TimHeader& h, const std::optional<iso::DiscPlace>& place) {
  std::vector<InfoRow> rows = InfoRows(h);
  if (place) {
    std::vector<InfoRow> disc = DiscInfoRows(*place);
    rows.insert(rows.end() - 1, disc.begin(), disc.end());  // before "Check"
  }
  return rows;
}

int InfoRowOfField(const TimHeader& h, std::string_view block) {
  // An empty name returns -1 instead of matching the blank separator rows, whose block is empty.
  if (block.empty()) return -1;
  // The rows are rebuilt from h, so the index follows whether the Palette group is present.
  std::vector<InfoRow> rows = InfoRows(h);
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].block == block) return static_cast<int>(i);
  return -1;
}

}  // namespace zp
