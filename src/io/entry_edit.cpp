/*
 * Runs edits of one find inside a container. RunEdit locks the container, or uses a lock the
 * caller already holds. It copies the find out without sector gaps into a presave scratch file,
 * opens that as an entry, lets an edit callback change the bytes, and hands the rewritten presave
 * file to WriteBack. EditClutColour, EditHeaderField and EditFind each supply such a callback.
 * Header edits go through the kFields table, whose member pointers let every field be read or set
 * by its "Block" text. RewriteHeaders then writes the edited header at the byte positions the
 * stored header occupied.
 */
#include "io/entry_edit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/container.h"
#include "core/file_io.h"
#include "core/hex.h"
#include "core/work_folder.h"
#include "io/entry_writer.h"
#include "io/write_journal.h"
#include "view/entry.h"

namespace zp {

namespace {

// An editable header field: its "Block" text, width, and where it lives in
// the header record.
struct Field {
  std::string_view block;
  int bits;
  // In each kFields row exactly one of `byte` and `word` is set, matching `bits` of 8 or 16; the
  // other is nullptr.
  uint8_t TimHeader::*byte;
  uint16_t TimHeader::*word;
};

// This order is the order EditableFields lists and the unknown-field message shows. The "BPP" row
// points at `mode`, which gets special handling.
constexpr Field kFields[] = {
    {"Version", 8, &TimHeader::version, nullptr},
    {"Reserved1", 8, &TimHeader::reserved1, nullptr},
    {"Reserved2", 8, &TimHeader::reserved2, nullptr},
    {"BPP", 8, &TimHeader::mode, nullptr},
    {"Reserved3", 8, &TimHeader::reserved3, nullptr},
    {"Reserved4", 8, &TimHeader::reserved4, nullptr},
    {"Reserved5", 8, &TimHeader::reserved5, nullptr},
    {"Palette Org X", 16, nullptr, &TimHeader::clutOrgX},
    {"Palette Org Y", 16, nullptr, &TimHeader::clutOrgY},
    {"Number of Colors in CLUT", 16, nullptr, &TimHeader::clutColours},
    {"Number of CLUTs", 16, nullptr, &TimHeader::clutCount},
    {"Image Org X", 16, nullptr, &TimHeader::imageOrgX},
    {"Image Org Y", 16, nullptr, &TimHeader::imageOrgY},
    {"Image Width", 16, nullptr, &TimHeader::imageWidth},
    {"Image Height", 16, nullptr, &TimHeader::imageHeight},
};

// A linear search with an exact, case-sensitive match.
const Field* FindField(std::string_view block) {
  for (const Field& f : kFields)
    if (f.block == block) return &f;
  return nullptr;
}

bool InRange(uint8_t v, uint8_t lo, uint8_t hi) {
  return v >= lo && v <= hi;
}

std::string FindName(const EditTarget& t) {
  return "the find at 0x" + Hex(t.offset) + " of \"" + t.container + "\"";
}

// Runs an edit through a presave file: lock, copy out, write, open,
// change, write again, write back, delete.
template <typename Edit>
Result<EditResult> RunEdit(const EditTarget& t, Edit&& edit) {
  // Signals wait until the presave file is gone (see WriteBack).
  SignalHold hold;
  // The lock comes first: the copy taken out must be what is patched.
  std::optional<ContainerLock> ownLock;
  // Journal recovery and stale scratch removal run only when this function takes the lock itself.
  if (!t.lock) {
    Result<ContainerLock> taken = ContainerLock::Acquire(t.container, LockOptionsOf(t));
    if (!taken) return taken.status();
    ownLock.emplace(std::move(*taken));
    if (Status s = RecoverLocked(*ownLock, t.notice); !s) return s;
    RemoveStaleScratch(t.container, t.workFolder, ownLock->since(), t.notice);
  }
  // ownLock lives until return, so this reference stays valid through WriteBack.
  const ContainerLock& lock = t.lock ? *t.lock : *ownLock;
  struct stat st {};
  if (Result<bool> kind = ContainerKindForWrite(lock, t.expectRaw, t.expectSize, st); !kind)
    return kind.status();

  Result<std::vector<uint8_t>> bytes = CopyFindOut(t);
  if (!bytes) return bytes.status();
  if (Status s = MakeDirs(t.workFolder); !s) return s;
  std::string folder = t.workFolder;
  // Adds the missing slash so the presave stem names a file inside the folder: "work" becomes
  // "work/".
  if (!folder.empty() && folder.back() != '/') folder += '/';
  Result<ScratchFile> presave = ScratchFile::Create(folder + kPresaveStem);
  if (!presave) return presave.status();

  // The bytes are written before opening, because OpenEntry reads from a path.
  if (Status s = presave->Write(*bytes); !s) return s;
  OpenOptions options;
  options.lenient = t.lenient;
  Result<Entry> opened = OpenEntry(presave->path(), 0, bytes->size(), options);
  if (!opened) return Status::Fail("Cannot edit " + FindName(t) + ": " + opened.message());

  EditResult result;
  // This copy of the bytes before the edit is kept for the comparison after it.
  const std::vector<uint8_t> original = *bytes;
  if (Status s = edit(*bytes, *opened, result); !s) return s;
  // An edit that leaves every byte as it was writes nothing.
  if (!result.unchanged && *bytes == original) result.unchanged = true;
  if (result.unchanged) return result;
  // Rewritten so WriteBack reads the edited bytes from the presave path.
  if (Status s = presave->Write(*bytes); !s) return s;

  WriteBackRequest rq{t, presave->path()};
  // WriteBack works under the same lock that guarded the copy.
  rq.lock = &lock;
  Result<WriteBackResult> written = WriteBack(rq);
  if (!written) return written.status();
  // WriteBack may also find nothing to change, so its verdict replaces this one.
  result.unchanged = written->unchanged;
  result.writeBack = std::move(*written);
  return result;
}

}  // namespace

Result<std::vector<uint8_t>> CopyFindOut(const EditTarget& t) {
  Result<uint64_t> size = RegularFileSize(t.container);
  if (!size) return size.status();
  // The big-file question comes before the container is opened; a refusal is reported as Declined,
  // not as a failure.
  if (!BigFileAccepted(t.confirmBigFile, t.container, *size))
    return Status::Declined("Nothing was changed: \"" + t.container + "\" is very big");
  Result<ContainerFile> file = ContainerFile::Open(t.container);
  if (!file) return file.status();
  Result<std::vector<uint8_t>> bytes = GatherFind(*file, t.offset, t.entrySize);
  if (!bytes) return Status::Fail("Cannot copy " + FindName(t) + ": " + bytes.message());
  return bytes;
}

uint16_t ClutEntryOf(uint8_t red, uint8_t green, uint8_t blue) {
  // For example, (255, 128, 8) gives 31 | 16<<5 | 1<<10 = 0x061F. Bit 15, the STP bit, stays 0.
  return static_cast<uint16_t>((red >> 3) | ((green >> 3) << 5) | ((blue >> 3) << 10));
}

uint64_t ClutEntryOffset(const TimHeader& h, uint64_t clut, uint64_t index) {
  // For example, with 16 colours, CLUT 2 and index 5, the offset is kClutDataOffset + 2 * 37.
  return tim::kClutDataOffset + 2 * (uint64_t{h.clutColours} * clut + index);
}

int EditableFieldBits(std::string_view block) {
  const Field* f = FindField(block);
  return f ? f->bits : 0;
}

std::vector<std::string_view> EditableFields() {
  std::vector<std::string_view> names;
  for (const Field& f : kFields) names.push_back(f.block);
  return names;
}

uint8_t CombineModeByte(uint8_t old, uint8_t value) {
  // Bit 3 of modes 0..4 and 8..12 keeps its old state. For example, old 9 with value 0 gives 8,
  // and old 2 with value 9 gives 1. Values outside those ranges, such as 0x13, are stored as
  // given.
  if (InRange(value, 0, 4) && InRange(old, 8, 12)) return static_cast<uint8_t>(value + 8);
  if (InRange(value, 8, 12) && InRange(old, 0, 4)) return static_cast<uint8_t>(value - 8);
  return value;
}

Status SetHeaderField(TimHeader& h, std::string_view block, int64_t value) {
  const Field* f = FindField(block);
  if (!f) return Status::Fail("\"" + std::string(block) + "\" is not an editable field");
  if (f->byte == &TimHeader::mode) {
    h.mode = CombineModeByte(h.mode, static_cast<uint8_t>(value));
    // The value given is the whole stored byte, so any high bits held apart are dropped.
    h.modeHighBits = 0;
  } else if (f->byte) {
    // Cut to 8 bits: 300 is stored as 44.
    h.*(f->byte) = static_cast<uint8_t>(value);
  } else {
    h.*(f->word) = static_cast<uint16_t>(value);
  }
  return Status::Ok();
}

uint64_t HeaderFieldValue(const TimHeader& h, std::string_view block) {
  const Field* f = FindField(block);
  if (!f) return 0;
  // "BPP" reads the byte as stored, so old and new values compare in the form the user types.
  if (f->byte == &TimHeader::mode) return StoredModeByte(h);
  return f->byte ? uint64_t{h.*(f->byte)} : uint64_t{h.*(f->word)};
}

void RewriteHeaders(std::vector<uint8_t>& tim, const TimHeader& stored, const TimHeader& edited) {
  const uint8_t idFlags[tim::kIdFlagsSize] = {
      edited.id,        edited.version,         edited.reserved1,
      edited.reserved2, StoredModeByte(edited), edited.reserved3,
      edited.reserved4, edited.reserved5};
  // A copy too short for a block leaves that block and all later ones unwritten.
  if (tim.size() < tim::kIdFlagsSize) return;
  std::copy(idFlags, idFlags + tim::kIdFlagsSize, tim.begin());
  // The image block stands where the stored header was read from: after the
  // stored CLUT block when the find has one.
  uint64_t image = tim::kClutBlockOffset;
  // The layout follows the stored mode, so an edit that changes the CLUT flag does not move any
  // block.
  if (ModeHasClut(stored.mode)) {
    if (tim.size() < tim::kClutDataOffset) return;
    uint8_t* c = tim.data() + tim::kClutBlockOffset;
    StoreLe32(c, edited.clutLength);
    StoreLe16(c + 4, edited.clutOrgX);
    StoreLe16(c + 6, edited.clutOrgY);
    StoreLe16(c + 8, edited.clutColours);
    StoreLe16(c + 10, edited.clutCount);
    // The image block follows the stored CLUT data, which is ClutWords 16-bit words long.
    image = tim::kClutDataOffset + 2 * ClutWords(stored);
  }
  if (tim.size() < image + tim::kBlockHeaderSize) return;
  uint8_t* p = tim.data() + image;
  StoreLe32(p, edited.imageLength);
  StoreLe16(p + 4, edited.imageOrgX);
  StoreLe16(p + 6, edited.imageOrgY);
  StoreLe16(p + 8, edited.imageWidth);
  StoreLe16(p + 10, edited.imageHeight);
}

Result<EditResult> EditClutColour(const EditTarget& target, uint64_t clut, uint64_t index,
                                  uint8_t red, uint8_t green, uint8_t blue) {
  return RunEdit(target, [&](std::vector<uint8_t>& tim, const Entry& e, EditResult& r) {
    const TimHeader& h = e.header;
    if (!HasClut(h)) return Status::Fail("Cannot edit " + FindName(target) + ": it has no CLUT");
    if (clut >= h.clutCount || index >= h.clutColours)
      return Status::Fail("Cannot edit " + FindName(target) + ": it has " +
                          std::to_string(h.clutCount) + " CLUT(s) of " +
                          std::to_string(h.clutColours) + " colours; CLUT " +
                          std::to_string(clut + 1) + " colour " + std::to_string(index) +
                          " does not exist (CLUTs count from 1, colours from 0)");
    uint64_t at = ClutEntryOffset(h, clut, index);
    // The old 16-bit entry is read before it is overwritten, so the result can show both values.
    r.oldValue = LoadLe16(tim.data() + at);
    r.newValue = ClutEntryOf(red, green, blue);
    StoreLe16(tim.data() + at, static_cast<uint16_t>(r.newValue));
    return Status::Ok();
  });
}

Result<EditResult> EditFind(const EditTarget& target, const FindEdit& edit) {
  return RunEdit(target, edit);
}

Result<EditResult> EditHeaderField(const EditTarget& target, std::string_view block,
                                   int64_t value) {
  return RunEdit(target, [&](std::vector<uint8_t>& tim, const Entry& e, EditResult& r) {
    const TimHeader& h = e.header;
    // An unknown name fails with the full list, for example "\"Version\", \"Reserved1\", ...".
    if (EditableFieldBits(block) == 0) {
      std::string names;
      for (std::string_view f : EditableFields())
        names += (names.empty() ? "\"" : ", \"") + std::string(f) + "\"";
      return Status::Fail("\"" + std::string(block) +
                          "\" is not an editable field; these are: " + names);
    }
    // A field in the table can still be absent for this find; that case is refused here.
    if (InfoRowOfField(h, block) < 0)
      return Status::Fail("Cannot edit " + FindName(target) + ": it has no \"" +
                          std::string(block) + "\" field");
    // A copy is edited so that `h` still describes the stored layout for RewriteHeaders.
    TimHeader edited = h;
    r.oldValue = HeaderFieldValue(h, block);
    if (Status s = SetHeaderField(edited, block, value); !s) return s;
    // Read back after truncation and CombineModeByte, so this is the value actually stored.
    r.newValue = HeaderFieldValue(edited, block);
    RewriteHeaders(tim, h, edited);
    return Status::Ok();
  });
}

}  // namespace zp
