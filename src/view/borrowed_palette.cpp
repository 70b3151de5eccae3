/*
 * Supplies the colours a CLUT-less 4- or 8-bit find borrows: the count its kind needs, the words
 * of another find's CLUT or of a container offset, and the palette-file row made from those words.
 * LentClutWords checks the lender through CanLendClut before it slices, and ReadContainerWords
 * asks the big-file question before it opens the container.
 */
#include "view/borrowed_palette.h"

#include "core/file_io.h"
#include "core/hex.h"
#include "view/palette_file.h"

namespace zp {

int BorrowedColourCount(uint8_t kind) {
  if (kind == kKind4NoClut) return 16;
  if (kind == kKind8NoClut) return 256;
  return 0;
}

bool CanLendClut(const Entry& lender, int colours) {
  const TimHeader& h = lender.header;
  // The size check keeps the slice in LentClutWords inside clut, since it reads up to clut *
  // clutColours + colours words.
  return colours > 0 && HasClut(h) && h.clutColours >= colours &&
         lender.clut.size() == ClutWords(h);
}

Result<std::vector<uint16_t>> LentClutWords(const Entry& lender, int clut, int colours) {
  const TimHeader& h = lender.header;
  if (!CanLendClut(lender, colours))
    return Status::Fail("the find has no CLUT of " + std::to_string(colours) + " colours");
  // The message counts CLUTs from 1: clut 2 on a find with 2 CLUTs reads "has 2 CLUTs, not 3".
  // Widening to int64_t before adding 1 keeps INT_MAX from overflowing.
  if (clut < 0 || clut >= h.clutCount)
    return Status::Fail("the find has " + std::to_string(h.clutCount) +
                        (h.clutCount == 1 ? " CLUT" : " CLUTs") + ", not " +
                        std::to_string(int64_t(clut) + 1));
  // CLUT r starts at word r * clutColours; for example, clut 1 of 16-colour CLUTs takes words 16
  // to 31 when borrowing 16.
  const auto first = lender.clut.begin() + ptrdiff_t(size_t(clut) * h.clutColours);
  return std::vector<uint16_t>(first, first + colours);
}

Result<std::vector<uint16_t>> ReadContainerWords(const std::string& path, uint64_t offset,
                                                 size_t count,
                                                 const BigFileQuestion& confirmBigFile) {
  Result<uint64_t> size = RegularFileSize(path);
  if (!size) return size.status();
  if (!BigFileAccepted(confirmBigFile, path, *size))
    return Status::Declined("Reading \"" + path + "\" was declined");
  Result<ContainerFile> file = ContainerFile::Open(path);
  if (!file) return file.status();
  // The few bytes are read through the file's small block, not a window.
  const Container c = file->View();
  std::vector<uint16_t> words(count);
  uint64_t p = offset;
  for (uint16_t& w : words) {
    uint8_t b[2];
    for (uint8_t& byte : b) {
      // Each byte passes through CursorStep, so the two bytes of one word may lie on either side
      // of a sector gap.
      p = CursorStep(c, p);
      if (p >= c.size)
        return Status::Fail("\"" + path + "\" ends before " + std::to_string(count) +
                            " words from offset " + OffsetText(offset));
      byte = ByteAt(c, p++);
    }
    w = LoadLe16(b);
  }
  // A read error inside the file makes the words meaningless even though every byte was returned.
  if (file->failed()) return file->status();
  return words;
}

std::vector<Rgb> BorrowedPaletteRow(std::span<const uint16_t> words) {
  std::vector<Rgb> colours;
  colours.reserve(words.size());
  for (uint16_t w : words) colours.push_back(ColourFrom16(w));
  return PickedPaletteRow(colours);
}

}  // namespace zp
