// A results file read whole into records, for tests and fuzz targets that
// compare what a scan kept with what they expect. The program itself walks
// the file record by record (WalkResults, ResultsReader) and keeps nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/results_file.h"

namespace zp::test {

struct ResultsRecord {
  ListId list = ListId::kGood;
  std::string nameTail;  // "_G_4c": the row name after its number
  std::string size;
  std::string resolution;
  uint64_t offset = 0;
  uint8_t kind = 0;
};

struct ResultsFile {
  uint32_t crc = 0;
  std::vector<ResultsRecord> records;
};

// Parses the whole text of a results file; nullopt exactly when WalkResults
// refuses it.
std::optional<ResultsFile> ParseResults(std::string_view text, uint64_t containerSize);

// Reads and parses the results file of `containerPath` through
// ResultsReader; nullopt when the results folder or the file is missing or
// the file is not trusted. The caller still compares the CRC.
std::optional<ResultsFile> ReadResultsFile(const std::string& workFolder,
                                           const std::string& containerPath, uint64_t containerSize,
                                           bool lenient = false);

}  // namespace zp::test
