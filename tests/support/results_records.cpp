/*
 * Reads a results file whole into ResultsRecord values by walking it twice. The first walk, with
 * no callback, only decides whether the text is well formed and yields its CRC. The second walk
 * copies every record, so a refused file gives nullopt and never a partial list.
 */
#include "support/results_records.h"

namespace zp::test {

namespace {

// Builds owned strings from the view's name tail, size and resolution.
ResultsRecord Kept(const ResultsRecordView& v) {
  return ResultsRecord{
      v.list, std::string(v.nameTail), std::string(v.size), std::string(v.resolution), v.offset,
      v.kind};
}

}  // namespace

std::optional<ResultsFile> ParseResults(std::string_view text, uint64_t containerSize) {
  // Nothing is kept unless the whole text is well formed.
  std::optional<uint32_t> crc = WalkResults(text, containerSize, {});
  if (!crc) return std::nullopt;
  ResultsFile file;
  file.crc = *crc;
  WalkResults(text, containerSize,
              [&file](const ResultsRecordView& v) { file.records.push_back(Kept(v)); });
  return file;
}

std::optional<ResultsFile> ReadResultsFile(const std::string& workFolder,
                                           const std::string& containerPath, uint64_t containerSize,
                                           bool lenient) {
  std::optional<ResultsReader> reader = ResultsReader::Open(workFolder, containerPath, lenient);
  // Nothing is kept unless the whole text is well formed.
  if (!reader || !reader->Walk(containerSize, {})) return std::nullopt;
  ResultsFile file;
  // The CRC returned by this second walk is the one kept; if that walk fails, nothing is returned.
  std::optional<uint32_t> crc = reader->Walk(
      containerSize, [&file](const ResultsRecordView& v) { file.records.push_back(Kept(v)); });
  if (!crc) return std::nullopt;
  file.crc = *crc;
  return file;
}

}  // namespace zp::test
