/*
 * Turns a TextureIndex into a texture pack on disk. PlanTexturePack names one picture per 16-bit
 * find and one per chosen CLUT row of a 4- or 8-bit find, using only the hashes and CLUT words
 * kept in the index. WriteTexturePack follows that plan and opens each find again to draw its
 * picture. It hands PNG encoding to an OrderedJobs pool, writes the files back in plan order,
 * builds pack.tsv as it goes and writes that last. PackSerial picks the serial folder from a given
 * name or the serials of the disc images.
 */
#include "scan/texture_pack.h"

#include <sys/stat.h>

#include <memory>
#include <set>
#include <span>

#include "core/container.h"
#include "core/disc_serial.h"
#include "core/dump_name.h"
#include "core/file_io.h"
#include "core/hex.h"
#include "core/iso9660.h"
#include "io/ordered_jobs.h"
#include "io/rgb_png.h"
#include "view/decode.h"
#include "view/entry.h"

namespace zp {

namespace {

constexpr uint32_t kP4Colours = 16;
constexpr uint32_t kP8Colours = 256;
constexpr uint8_t kOpaque = 0xFF;

// A 5-bit channel as the emulator's dumps widen it.
uint8_t Widen5(uint32_t c) {
  // Example: 31 gives (16337 + 23) >> 6 = 255, 16 gives 8455 >> 6 = 132, 0 gives 0.
  return static_cast<uint8_t>((c * 527 + 23) >> 6);
}

// ARGB with red from bits 0-4, green from 5-9 and blue from 10-14; bit 15 is not used.
uint32_t DumpColour(uint16_t v, uint8_t alpha) {
  return uint32_t{alpha} << 24 | uint32_t{Widen5(v & 31)} << 16 |
         uint32_t{Widen5((v >> 5) & 31)} << 8 | Widen5((v >> 10) & 31);
}

bool IsFourBit(uint8_t kind) {
  return kind == kKind4Clut;
}

// The palette range a pack name gives a row: P0-15 or P0-255, or shorter
// for a row with fewer colours.
uint32_t PackPaletteWords(uint8_t kind, uint16_t rowColours) {
  const uint32_t full = IsFourBit(kind) ? kP4Colours : kP8Colours;
  // Example: an 8-bit find whose row has 16 colours gets 16 words; a 4-bit find with 256 colours
  // gets 16.
  return std::min<uint32_t>(full, rowColours);
}

std::string PictureName(const TextureIndex& index, size_t find, int clut) {
  const IndexedFind& x = index.at(find);
  const TimHeader& h = x.header;
  // A 16-bit find is named by its 128-bit upload hash alone.
  if (clut < 0) return VramWriteTitle(x.upload) + ".png";
  DumpName n;
  n.kind = DumpKind::kTexUpload;
  n.mode = IsFourBit(h.kind) ? TextureMode::kP4 : TextureMode::kP8;
  n.texture = x.texture;
  const uint32_t words = PackPaletteWords(h.kind, h.clutColours);
  const std::vector<uint16_t> row = index.RowWords({find, uint32_t(clut), false});
  n.palette = WordsHash64(std::span(row).first(words));
  n.sourceWidth = h.imageWidth;
  n.sourceHeight = h.imageHeight;
  n.width = h.widthPixels;
  n.height = h.imageHeight;
  n.paletteMin = 0;
  // Example: a full P8 row gives P0-255, a P4 row P0-15.
  n.paletteMax = words - 1;
  return TexUploadTitle(n) + ".png";
}

Result<Image> PackImage(const TextureIndex& index, size_t find, int clut, bool lenient) {
  const TextureFind& f = index.finds()[find];
  OpenOptions open;
  open.lenient = lenient;
  // The pixels come from a fresh open; the index keeps no decoded pixels for these finds.
  Result<Entry> e = OpenEntry(f.source, f.offset, f.size, open);
  if (!e) return e.status();
  const TimHeader& h = e->header;
  Image image{h.widthPixels, h.imageHeight, {}};
  image.pixels.resize(size_t(image.width) * image.height);
  // The decoded pixel count must match the header's width times height, or the find counts as
  // changed.
  if (image.pixels.size() != e->pixels.size())
    return Status::Fail("\"" + f.source + "\" at " + OffsetText(f.offset) + " changed");
  if (clut < 0) {
    // Every 16-bit pixel is opaque, word 0 included.
    for (size_t i = 0; i < image.pixels.size(); ++i)
      image.pixels[i] = DumpColour(e->pixels[i], kOpaque);
    return image;
  }
  // The colours come from the CLUT words stored by Build, not from this second open.
  const std::vector<uint16_t> row = index.RowWords({find, uint32_t(clut), false});
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const uint16_t index16 = e->pixels[i];
    // An index past the row reads video memory the TIM does not fill.
    const uint16_t word = index16 < row.size() ? row[index16] : 0;
    // Colour word 0 gives 0 (transparent black); any other word is opaque, bit 15 ignored.
    image.pixels[i] = word == 0 ? 0 : DumpColour(word, kOpaque);
  }
  return image;
}

bool IsSymbolicLink(const std::string& path) {
  struct stat st {};
  // lstat does not follow the link; a path that does not exist gives false.
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Refuses empty, "." and "..", and any '/' or NUL, so the name can only be one folder below the
// base.
bool PlainFolderName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Escapes tab, newline, carriage return and backslash, so each record stays on one line with seven
// cells and the escapes read back unambiguously.
std::string TsvText(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

PackPlan PlanTexturePack(const TextureIndex& index, bool allCluts) {
  PackPlan plan;
  for (size_t i = 0; i < index.finds().size(); ++i) {
    const IndexedFind& x = index.at(i);
    if (!x.opened) {
      plan.skipped.emplace_back(i, x.failure);
      continue;
    }
    switch (x.header.kind) {
      case kKind16:
      case kKind16Clut:
        plan.pictures.push_back({PictureName(index, i, -1), i, -1});
        break;
      case kKind4Clut:
      case kKind8Clut: {
        // Without allCluts only row 0 is named; with it, one picture per CLUT row.
        const int rows = allCluts ? x.header.clutCount : 1;
        for (int r = 0; r < rows; ++r) plan.pictures.push_back({PictureName(index, i, r), i, r});
        break;
      }
      case kKind24:
      case kKind24Clut:
        plan.skipped.emplace_back(i, "24-bit pixels are no texture mode of the emulator");
        break;
      case kKind4NoClut:
      case kKind8NoClut:
        plan.skipped.emplace_back(i, "no CLUT to hash its palette from");
        break;
      default:
        plan.skipped.emplace_back(i, "a mixed find has no image");
        break;
    }
  }
  return plan;
}

Result<std::string> PackSerial(const std::vector<std::string>& containers,
                               const std::optional<std::string>& given) {
  if (given) {
    if (!PlainFolderName(*given))
      return Status::Fail("the serial \"" + *given + "\" cannot name a folder");
    return *given;
  }
  std::string serial, from, why;
  for (const std::string& c : containers) {
    Result<iso::DiscTree> tree = iso::ReadDiscTree(c);
    if (!tree) {
      // Only the first reason is kept for the final message.
      if (why.empty()) why = "\"" + c + "\" is no disc image";
      continue;
    }
    Result<std::string> s = DiscSerial(c, *tree);
    if (!s) {
      if (why.empty()) why = s.message();
      continue;
    }
    // Two containers with different serials fail. A repeated serial is fine, and containers
    // without one are passed over once another has one.
    if (!serial.empty() && *s != serial)
      return Status::Fail("\"" + from + "\" has the serial " + serial + ", \"" + c + "\" has " +
                          *s + "; give one with --serial");
    if (serial.empty()) {
      serial = *s;
      from = c;
    }
  }
  // Example: an empty container list gives "no disc image: give the serial with --serial".
  if (serial.empty())
    return Status::Fail((why.empty() ? std::string("no disc image") : why) +
                        ": give the serial with --serial");
  return serial;
}

Result<PackReport> WriteTexturePack(const TextureIndex& index, const PackOptions& options,
                                    WorkProgress& progress) {
  // Checked here too, since options.serial need not come from PackSerial.
  if (!PlainFolderName(options.serial))
    return Status::Fail("the serial \"" + options.serial + "\" cannot name a folder");
  PackReport report;
  std::string base = options.folder;
  if (base.empty() || base.back() != '/') base += '/';
  const std::string serialFolder = base + options.serial;
  report.folder = serialFolder + "/replacements/";
  // The replacements folder is tested without its trailing '/', so lstat sees a link itself rather
  // than its target.
  for (const std::string& f : {serialFolder, report.folder.substr(0, report.folder.size() - 1)})
    if (IsSymbolicLink(f))
      return Status::Fail("\"" + f + "\" is a symbolic link; the pack is written only below \"" +
                          options.folder + "\"");
  if (Status s = MakeDirs(report.folder); !s) return s;
  report.plan = PlanTexturePack(index, options.allCluts);

  iso::DiscTreeCache discs;
  // File names already handed to the pool. A repeated name is written once, but each of its
  // pictures still gets a pack.tsv line.
  std::set<std::string> done;
  std::string tsv = "file\tcontainer\toffset\tfind\tdisc file\toffset in file\tclut\n";
  const std::vector<PackPicture>& pictures = report.plan.pictures;
  // Pictures are made here, encoded on the pool and written here in order.
  OrderedJobs jobs(options.threads);
  Status failure;
  // Ends the batch: what was handed to the pool is written first, and a
  // failed write before `why` is the one reported.
  const auto end = [&jobs, &failure](Status why) -> Status {
    if (!jobs.Finish()) return failure;
    return why;
  };
  progress.SetRange(pictures.size());
  for (size_t k = 0; k < pictures.size(); ++k) {
    if (progress.IsCancelled()) return end(Status::Declined("Stopped"));
    progress.SetValue(k);
    const PackPicture& p = pictures[k];
    const TextureFind& f = index.finds()[p.find];
    if (done.insert(p.file).second) {
      Result<Image> image = PackImage(index, p.find, p.clut, options.lenient);
      if (!image) return end(image.status());
      // Shared by the encode job on the pool and the write step; it holds a failure until encoding
      // replaces it.
      auto png = std::make_shared<Result<std::vector<uint8_t>>>(Status::Fail(""));
      const std::string path = report.folder + p.file;
      const bool going =
          jobs.Add([png, picture = std::move(*image)] { *png = EncodeRgbaPng(picture); },
                   [png, path, &failure, &report] {
                     // An encoding failure is reported the same way as a failed write.
                     Status s = png->ok() ? WriteFileReplacing(path, **png) : png->status();
                     if (!s) {
                       failure = std::move(s);
                       return false;
                     }
                     ++report.written;
                     return true;
                   });
      // Add gives false once a write has failed; that recorded failure is returned.
      if (!going) return failure;
    }
    // Where the whole entry lies on the disc, for the disc file cells; both stay empty outside a
    // disc image.
    const std::optional<iso::DiscPlace> place =
        discs.PlaceOf(f.source, f.offset, EntrySize(index.at(p.find).header));
    // The offset is written as 0x and eight hex digits. The clut cell counts from 1 and is empty
    // for 16-bit pictures.
    tsv += TsvText(p.file) + '\t' + TsvText(f.source) + "\t0x" + Hex(f.offset, 8) + '\t' +
           TsvText(f.name) + '\t' + (place ? iso::DiscFileText(*place) : "") + '\t' +
           (place && place->file ? std::to_string(place->offset) : "") + '\t' +
           (p.clut < 0 ? "" : std::to_string(p.clut + 1)) + '\n';
  }
  // Waits for every picture to be written, so pack.tsv is written only after they all succeed.
  if (Status s = end(Status::Ok()); !s) return s;
  progress.SetValue(pictures.size());
  if (Status s = WriteFileReplacing(report.folder + kPackListFile, tsv); !s) return s;
  return report;
}

}  // namespace zp
