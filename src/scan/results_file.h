// The results file of a container: work folder + "results/" + the
// container's file name + ".fsr". Text with CR LF line ends:
//
//   062rc5                the tag
//   1A2B3C4D              CRC-32 of the container, 8 upper-case hex digits
//   then five lines per find, in the order the finds were made:
//   good | bad            the list
//   3_G_8c                pass count (bad: 6 digits), then the row name from its first '_'
//   000620                entry size, upper-case hex, at least 6 digits
//   32x32                 width in pixels x height
//   123456                container offset, decimal
//
// A file is trusted only when every record parses cleanly; anything else
// sends the container back to the scanner. Row names from a trusted file are
// therefore always "_G_"/"_B_" and a known kind suffix: they can go into
// output file names without carrying a path separator or "..".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "scan/result_lists.h"

namespace zp {

inline constexpr std::string_view kResultsTag = "062rc5";
inline constexpr std::string_view kResultsExtension = ".fsr";

struct ResultsRecord {
  ListId list = ListId::kGood;
  std::string nameTail;  // "_G_4c": the row name after its number
  std::string size;
  std::string resolution;
  uint64_t offset = 0;
  uint8_t kind = 0;
};

// A record as it stands in the text, valid while the text lives.
struct ResultsRecordView {
  ListId list = ListId::kGood;
  std::string_view nameTail;
  std::string_view size;
  std::string_view resolution;
  uint64_t offset = 0;
  uint8_t kind = 0;
};

struct ResultsFile {
  uint32_t crc = 0;
  std::vector<ResultsRecord> records;
};

// workFolder + "results/"
std::string ResultsFolderPath(const std::string& workFolder);
// workFolder + "results/" + file name of the container + ".fsr"
std::string ResultsFilePath(const std::string& workFolder, const std::string& containerPath);

// The kind code named by a row-name suffix ("4c", "16nc", "Mix0C"...); 0 for
// any other text.
uint8_t KindOfSuffix(std::string_view suffix);

// Parses the whole text of a results file. nullopt unless the tag is right,
// the CRC line reads as hex, every record is well formed with an offset below
// `containerSize` and a size no TIM exceeds (kMaxEntrySize), and nothing
// follows the last record.
std::optional<ResultsFile> ParseResults(std::string_view text, uint64_t containerSize);

// The same check in one pass that keeps nothing: `each` (when set) sees
// every record in order as it is read; the CRC line's value is returned when
// the whole text is well formed. A caller that must not act on a text that
// later turns out bad walks it once without `each` first.
std::optional<uint32_t> WalkResults(std::string_view text, uint64_t containerSize,
                                    const std::function<void(const ResultsRecordView&)>& each);

// The bytes of the results file of `containerPath`; nullopt when the
// results folder or the file is missing or cannot be read.
std::optional<std::vector<uint8_t>> ReadResultsText(const std::string& workFolder,
                                                    const std::string& containerPath);

// Reads and parses the results file of `containerPath`; nullopt when the
// results folder or the file is missing or the file is not trusted. The
// caller still compares the CRC.
std::optional<ResultsFile> ReadResultsFile(const std::string& workFolder,
                                           const std::string& containerPath,
                                           uint64_t containerSize);

// The two header lines of a new results file.
std::string ResultsHeader(uint32_t crc);
// Appends one five-line record. `passCount` is the pass's good or bad count
// including this find.
void AppendResultsRecord(std::string& text, ListId list, uint64_t passCount,
                         std::string_view nameTail, std::string_view sizeText,
                         std::string_view resolution, uint64_t offset);

// Replaces the results file with `text`. When the results folder does not
// exist nothing is written and Ok is returned: the folder is made on the
// first find, so a pass without finds leaves no file in a fresh work folder.
Status WriteResultsFile(const std::string& workFolder, const std::string& containerPath,
                        const std::string& text);

// Deletes every "*.fsr" file of the results folder, then the folder itself
// when it is empty. Fails only when a results file cannot be deleted.
Status ClearResults(const std::string& workFolder);

}  // namespace zp
