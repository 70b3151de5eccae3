// The readers of an emulator's texture names and of SYSTEM.CNF over
// arbitrary bytes. The first byte picks the reader. A dump name that reads
// is written back by the formatter into a name that reads as the same
// fields; a BOOT line's executable and serial hold no byte the rule drops.
#include <string>
#include <string_view>

#include "core/disc_serial.h"
#include "core/dump_name.h"
#include "fuzz_support.h"

namespace {

using zp::fuzz::Check;

void DumpNameCase(std::string_view title) {
  zp::Result<zp::DumpName> n = zp::ParseDumpName(zp::DumpTitle(title));
  if (!n) {
    Check(!n.message().empty(), "a refusal says why");
    return;
  }
  std::string again;
  if (n->kind == zp::DumpKind::kVramWrite) {
    again = zp::VramWriteTitle(n->upload);
  } else if (n->kind == zp::DumpKind::kTexUpload) {
    again = zp::TexUploadTitle(*n);
  } else {
    return;
  }
  zp::Result<zp::DumpName> back = zp::ParseDumpName(again);
  Check(back.ok(), "a written name reads");
  Check(back->kind == n->kind && back->upload == n->upload && back->texture == n->texture &&
            back->palette == n->palette && back->mode == n->mode && back->x == n->x &&
            back->y == n->y && back->width == n->width && back->height == n->height &&
            back->sourceWidth == n->sourceWidth && back->sourceHeight == n->sourceHeight &&
            back->paletteMin == n->paletteMin && back->paletteMax == n->paletteMax,
        "a written name reads as the same fields");
  if (n->HasPalette()) Check(n->PaletteWords() >= 1 && n->PaletteWords() <= 256, "palette words");
}

void SystemCnfCase(std::string_view text) {
  std::optional<std::string> boot = zp::BootFileOfSystemCnf(text);
  if (!boot) return;
  for (char c : *boot) Check(c != ' ' && (c < 0x09 || c > 0x0D), "dropped bytes are gone");
  Check(boot->empty() || (boot->front() != '\\' && boot->front() != '/'), "leading slash cut");
  Check(boot->size() <= text.size(), "the executable comes from the text");
  const std::string serial = zp::SerialOfBootFile(*boot);
  for (char c : serial) {
    Check(c != '.' && c != '_' && c != '\\', "serial characters");
    Check(c < 'a' || c > 'z', "serial upper case");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    SystemCnfCase(text);
  } else {
    DumpNameCase(text);
  }
  return 0;
}
