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
// A lenient scan (one that also lists finds only the lenient header rule
// accepts) keeps its results files in "results-lenient/" instead, so that
// neither kind of scan is ever answered from the other's file.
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
#include <utility>
#include <vector>

#include "core/file_io.h"
#include "core/result.h"
#include "scan/result_lists.h"

namespace zp {

inline constexpr std::string_view kResultsTag = "062rc5";
inline constexpr std::string_view kResultsExtension = ".fsr";

// A record as it stands in the text, valid while the text lives.
struct ResultsRecordView {
  ListId list = ListId::kGood;
  std::string_view nameTail;
  std::string_view size;
  std::string_view resolution;
  uint64_t offset = 0;
  uint8_t kind = 0;
};

// workFolder + "results/", or "results-lenient/" for a lenient scan
std::string ResultsFolderPath(const std::string& workFolder, bool lenient = false);
// The results folder + file name of the container + ".fsr"
std::string ResultsFilePath(const std::string& workFolder, const std::string& containerPath,
                            bool lenient = false);

// The kind code named by a row-name suffix ("4c", "16nc", "Mix0C"...); 0 for
// any other text.
uint8_t KindOfSuffix(std::string_view suffix);

// Checks the whole text of a results file in one pass that keeps nothing:
// the tag must be right, the CRC line read as hex, every record be well
// formed with an offset below `containerSize` and a size no TIM exceeds
// (kMaxEntrySize), and nothing follow the last record. `each` (when set)
// sees every record in order as it is read; the CRC line's value is returned
// when the whole text is well formed. A caller that must not act on a text
// that later turns out bad walks it once without `each` first.
std::optional<uint32_t> WalkResults(std::string_view text, uint64_t containerSize,
                                    const std::function<void(const ResultsRecordView&)>& each);

// The results file of a container, opened for reading. Its text is read in
// pieces each time it is walked, never held whole, and every walk reads the
// bytes up to the length the file had when it was opened. Results files are
// only ever replaced whole (a new file renamed over the old), so the walks
// of one reader all see the same text.
class ResultsReader {
 public:
  // nullopt when the results folder or the file is missing or cannot be
  // opened. `pieceBytes` is the size of a read (0: the default, a few
  // hundred KiB); a record longer than that is still read whole.
  static std::optional<ResultsReader> Open(const std::string& workFolder,
                                           const std::string& containerPath, bool lenient = false,
                                           uint64_t pieceBytes = 0);

  // WalkResults over the file's text; nullopt also when a read fails.
  std::optional<uint32_t> Walk(uint64_t containerSize,
                               const std::function<void(const ResultsRecordView&)>& each) const;

 private:
  ResultsReader(FileHandle fd, uint64_t length, size_t pieceBytes)
      : fd_(std::move(fd)), length_(length), pieceBytes_(pieceBytes) {}

  FileHandle fd_;
  uint64_t length_ = 0;
  size_t pieceBytes_ = 0;
};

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
                        const std::string& text, bool lenient = false);

// Deletes every "*.fsr" file of both results folders (strict and lenient),
// then each folder when it is empty. Fails only when a results file cannot
// be deleted.
Status ClearResults(const std::string& workFolder);

}  // namespace zp
