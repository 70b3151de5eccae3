/*
 * Encodes one picture into memory for a later Write: indexed pictures through ExportPicture and
 * EncodePicture, others through Render and EncodePng, with any failure kept for Write.
 */
#include "io/export_png.h"

#include "io/picture_edit.h"
#include "io/png_picture.h"
#include "io/png_writer.h"

namespace zp {

void ExportPng::Encode(const Entry& e, const PaletteTable& palette, const RenderSettings& s) {
  if (indexed) {
    Result<PngPicture> picture = ExportPicture(e, palette, s.clut, s.transparency);
    if (!picture) {
      failure = Status::Fail("Cannot write \"" + path + "\": " + picture.message());
      return;
    }
    bytes = EncodePicture(*picture);
    return;
  }
  Result<Rendered> r = Render(e, palette, s);
  if (!r) {
    failure = r.status();
    return;
  }
  bytes = EncodePng(r->exported);
}

Status ExportPng::Write() const {
  // A stored render or picture failure is returned before any file is written.
  if (!failure) return failure;
  return indexed ? WritePictureFile(path, bytes) : WritePngFile(path, bytes);
}

}  // namespace zp
