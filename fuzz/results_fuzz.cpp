// The results-file reader over arbitrary text: whatever it trusts must
// survive being written out and read again unchanged, must give row names
// that stay inside their output folders (no "/", "\" or ".."), and a scan
// pass must either load exactly the trusted records (when the CRC matches)
// or refuse the file, scan, and replace it with a good one. Read from the
// file in pieces of a few bytes, it must walk as its whole text does.
//
// Byte 0 of the input steers, the rest is the results file:
//   bit 0  the CRC line is replaced by the container's real CRC
//   bit 1  the container is a raw image
//   bits 2-4  the size of those pieces less one
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/container.h"
#include "core/file_io.h"
#include "fuzz_support.h"
#include "io/bmp_edit.h"
#include "io/png_writer.h"
#include "scan/crc32.h"
#include "scan/results_file.h"
#include "scan/scanner.h"
#include "support/reference_scan.h"
#include "support/results_records.h"
#include "support/tim_builder.h"
#include "view/palette_file.h"

namespace {

namespace fs = std::filesystem;

using zp::fuzz::Check;

std::string WorkFolder() {
  static const std::string folder = zp::fuzz::ScratchFolder("results_fuzz");
  return folder;
}

// A container with a good 4-bit, a bad 8-bit and a good 16-bit find.
std::vector<uint8_t> Container(bool raw) {
  std::vector<uint8_t> stream(40, 0xEE);
  auto add = [&](const zp::test::TimSpec& shape) {
    std::vector<uint8_t> t = zp::test::BuildTim(shape);
    stream.insert(stream.end(), t.begin(), t.end());
    stream.insert(stream.end(), 7, 0xEE);
  };
  add({.mode = 8, .clutColours = 16, .clutCount = 2, .width = 2, .height = 3, .seed = 1});
  add({.mode = 9,
       .clutColours = 256,
       .clutCount = 1,
       .width = 3,
       .height = 2,
       .imageLengthDelta = 4,
       .seed = 1});
  add({.mode = 2, .width = 4, .height = 4, .seed = 1});
  return raw ? zp::test::BuildRawImage(stream) : stream;
}

bool NameIsSafe(const std::string& name) {
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find("..") == std::string::npos;
}

// Every output file named after a row lands directly in its folder.
void CheckOutputNames(const std::string& work, const std::string& source,
                      const std::string& rowName) {
  Check(NameIsSafe(rowName), "row name with a path in it");
  Check(zp::FolderPart(zp::PngFileName(work, source, rowName, 1)) == work + "images/",
        "PNG name leaves its folder");
  Check(zp::FolderPart(zp::EditBaseName(work, source, rowName, 0)) == work + "for_edit/",
        "BMP name leaves its folder");
  Check(zp::FolderPart(zp::PaletteFileName(work, source, rowName)) == work + "palettes/",
        "palette name leaves its folder");
}

struct Sink : zp::ScanSink {
  std::vector<zp::ScanRow> rows;
  void OnRow(const zp::ScanRow& row) override { rows.push_back(row); }
  void OnWriteFailed(const std::string& message) override {
    std::fprintf(stderr, "%s\n", message.c_str());
    Check(false, "a results file could not be written");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool realCrc = data[0] & 1;
  const bool raw = data[0] & 2;
  static const std::vector<uint8_t> kPlain = Container(false);
  static const std::vector<uint8_t> kRaw = Container(true);
  const std::vector<uint8_t>& container = raw ? kRaw : kPlain;
  const uint32_t crc = zp::Crc32(container.data(), container.size());

  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (realCrc) {
    // Swap the second line for the real CRC.
    size_t first = text.find('\n');
    size_t second = first == std::string::npos ? first : text.find('\n', first + 1);
    char line[16];
    std::snprintf(line, sizeof line, "%08X\r", crc);
    text = text.substr(0, first == std::string::npos ? text.size() : first + 1) + line +
           (second == std::string::npos ? std::string("\n") : text.substr(second));
  }

  std::optional<zp::test::ResultsFile> parsed = zp::test::ParseResults(text, container.size());
  if (parsed) {
    std::string again = zp::ResultsHeader(parsed->crc);
    uint64_t counts[2] = {0, 0};
    for (const zp::test::ResultsRecord& r : parsed->records) {
      Check(r.offset < container.size(), "offset past the container");
      Check(r.nameTail.size() > 3 && zp::KindOfSuffix(r.nameTail.substr(3)) == r.kind,
            "kind of a record");
      CheckOutputNames(WorkFolder(), "container.bin", "000001" + r.nameTail);
      zp::AppendResultsRecord(again, r.list, ++counts[int(r.list)], r.nameTail, r.size,
                              r.resolution, r.offset);
    }
    std::optional<zp::test::ResultsFile> reread = zp::test::ParseResults(again, container.size());
    Check(reread && reread->crc == parsed->crc && reread->records.size() == parsed->records.size(),
          "a trusted file written again");
    for (size_t k = 0; k < parsed->records.size(); ++k) {
      const zp::test::ResultsRecord& a = parsed->records[k];
      const zp::test::ResultsRecord& b = reread->records[k];
      Check(a.list == b.list && a.nameTail == b.nameTail && a.size == b.size &&
                a.resolution == b.resolution && a.offset == b.offset && a.kind == b.kind,
            "a record written again");
    }
  }

  // The same text as the results file of a scan pass.
  const std::string work = WorkFolder();
  fs::remove_all(work);
  fs::create_directories(work + "results");
  const std::string path = work + "container.bin";
  Check(zp::WriteFileReplacing(path, container).ok(), "container written");
  Check(zp::WriteFileReplacing(zp::ResultsFilePath(work, path), text).ok(), "results written");
  std::optional<zp::ResultsReader> reader =
      zp::ResultsReader::Open(work, path, false, 1 + ((data[0] >> 2) & 7));
  Check(reader.has_value(), "results file opened");
  std::vector<zp::test::ResultsRecord> walked;
  std::optional<uint32_t> walkedCrc =
      reader->Walk(container.size(), [&walked](const zp::ResultsRecordView& v) {
        walked.push_back({v.list, std::string(v.nameTail), std::string(v.size),
                          std::string(v.resolution), v.offset, v.kind});
      });
  Check(walkedCrc.has_value() == parsed.has_value(), "a file read in pieces: the verdict");
  if (parsed) {
    Check(*walkedCrc == parsed->crc && walked.size() == parsed->records.size(),
          "a file read in pieces: its CRC and records");
    for (size_t k = 0; k < walked.size(); ++k) {
      const zp::test::ResultsRecord& a = walked[k];
      const zp::test::ResultsRecord& b = parsed->records[k];
      Check(a.list == b.list && a.nameTail == b.nameTail && a.size == b.size &&
                a.resolution == b.resolution && a.offset == b.offset && a.kind == b.kind,
            "a file read in pieces: a record");
    }
  }
  zp::ScanOptions options{work, true, false};
  zp::ResultLists lists;
  Sink sink;
  zp::PassResult result = zp::ScanPass(path, options, lists, sink);
  // A well-formed file with the right CRC is trusted unless a record lists a
  // size the good header at its offset contradicts. Records that each stand
  // on a find of these bytes, a bad one or a good one of their size, never
  // do; whatever is trusted is well formed with the right CRC.
  zp::Container c{container.data(), container.size(), raw};
  std::vector<zp::test::ReferenceFind> expected = zp::test::ReferenceScan(c);
  const bool wellFormed = parsed && parsed->crc == crc;
  bool standsOnFinds = wellFormed;
  for (size_t k = 0; standsOnFinds && k < parsed->records.size(); ++k) {
    const zp::test::ResultsRecord& r = parsed->records[k];
    auto at = std::find_if(expected.begin(), expected.end(),
                           [&r](const zp::test::ReferenceFind& e) { return e.offset == r.offset; });
    char listed[24];
    std::snprintf(listed, sizeof listed, "%06" PRIX64, at == expected.end() ? 0 : at->entrySize);
    standsOnFinds = at != expected.end() && (!at->good || r.size == listed);
  }
  const bool trusted = result == zp::PassResult::kFromCache;
  Check(result == zp::PassResult::kFromCache || result == zp::PassResult::kScanned,
        "a pass over a readable file");
  Check(!trusted || wellFormed, "trusted only when well formed with the right CRC");
  Check(!standsOnFinds || trusted, "trusted when well formed, right CRC, records on their finds");
  for (const zp::ScanRow& row : sink.rows)
    CheckOutputNames(work, path, std::string(row.row.name()));
  if (trusted) {
    Check(sink.rows.size() == parsed->records.size(), "every trusted record loaded");
    for (size_t k = 0; k < sink.rows.size(); ++k) {
      const zp::ScanRow& row = sink.rows[k];
      const zp::test::ResultsRecord& r = parsed->records[k];
      Check(row.list == r.list && row.offset == r.offset && row.kind == r.kind &&
                row.row.size() == r.size && row.row.resolution() == r.resolution,
            "a loaded row");
    }
    return 0;
  }
  Check(sink.rows.size() == expected.size(), "a refused file is scanned");
  std::optional<zp::test::ResultsFile> replaced =
      zp::test::ReadResultsFile(work, path, container.size());
  Check(replaced && replaced->crc == crc && replaced->records.size() == expected.size(),
        "a refused file is replaced");
  return 0;
}
