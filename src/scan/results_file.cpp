#include "scan/results_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/file_io.h"
#include "core/tim.h"
#include "core/work_folder.h"
#include "io/write_guard.h"

namespace zp {

namespace {

bool IsLineEnd(char c) {
  return c == '\r' || c == '\n' || c == '\0';
}

// Lines end at CR LF, a lone CR or LF, or a zero byte; the end of the text
// reads as an empty line.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  bool AtEnd() const { return pos_ >= text_.size(); }
  size_t pos() const { return pos_; }
  std::string_view Next() {
    size_t start = pos_;
    while (pos_ < text_.size() && !IsLineEnd(text_[pos_])) ++pos_;
    std::string_view line = text_.substr(start, pos_ - start);
    if (pos_ < text_.size()) {
      bool crlf = text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n';
      pos_ += crlf ? 2 : 1;
    }
    return line;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  return (c >= 'a' ? c - 'a' : c - 'A') + 10;
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!IsDigit(c)) return false;
  return true;
}

// A whole non-negative decimal with no sign and no other character.
std::optional<uint64_t> ParseDecimal(std::string_view s) {
  if (!AllDigits(s)) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// The CRC line: an optional "$", then the hex digits of either case up to
// the first other character; no digits read as 0. Values above 32 bits never
// match a CRC.
std::optional<uint32_t> ParseCrcLine(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && s[i] == '$') ++i;
  uint64_t v = 0;
  for (; i < s.size() && IsHexDigit(s[i]); ++i) {
    v = v * 16 + static_cast<uint64_t>(HexValue(s[i]));
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

// Hex digits of an entry size no TIM can exceed.
bool IsSizeText(std::string_view s) {
  if (s.empty() || s.size() > 16) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (!IsHexDigit(c)) return false;
    v = v * 16 + static_cast<uint64_t>(HexValue(c));
    if (v > tim::kMaxEntrySize) return false;
  }
  return true;
}

bool IsResolutionText(std::string_view s) {
  size_t x = s.find('x');
  if (x == std::string_view::npos) return false;
  return AllDigits(s.substr(0, x)) && AllDigits(s.substr(x + 1));
}

// The name line "<digits>_G_<suffix>" (or "_B_" for the bad list): the kept
// text from the first '_' on, or nullopt.
std::optional<std::string_view> NameTail(std::string_view line, ListId list, uint8_t& kind) {
  size_t bar = line.find('_');
  if (bar == std::string_view::npos || !AllDigits(line.substr(0, bar))) return std::nullopt;
  std::string_view tail = line.substr(bar);
  std::string_view letter = list == ListId::kGood ? "_G_" : "_B_";
  if (tail.substr(0, 3) != letter) return std::nullopt;
  kind = KindOfSuffix(tail.substr(3));
  if (kind == kKindNone) return std::nullopt;
  return tail;
}

// Bytes read from a results file at a time, unless a reader asks otherwise.
constexpr size_t kPieceBytes = size_t{256} << 10;

// The text of a results file from the walk's position on: all of a text
// held in memory, or a file read in pieces into one reused buffer that
// carries over the lines not yet walked.
class TextWindow {
 public:
  explicit TextWindow(std::string_view text) : held_(text) {}
  TextWindow(int fd, uint64_t length, size_t pieceBytes)
      : fd_(fd), left_(length), pieceBytes_(pieceBytes) {}

  // The text from the position on, holding at least `lines` whole lines,
  // or all the rest; nullopt when a read fails.
  std::optional<std::string_view> Ahead(size_t lines) {
    if (fd_ < 0) return held_;
    size_t scanned = 0;  // from begin_: where the next line end is looked for
    size_t found = 0;
    while (true) {
      const char* text = buffer_.data() + begin_;
      const size_t length = end_ - begin_;
      while (found < lines) {
        size_t at = scanned;
        while (at < length && !IsLineEnd(text[at])) ++at;
        // A CR at the end of what is read may be the first half of a CR LF.
        if (at == length || (text[at] == '\r' && at + 1 == length)) {
          scanned = at;
          break;
        }
        scanned = at + (text[at] == '\r' && text[at + 1] == '\n' ? 2 : 1);
        ++found;
      }
      if (found == lines || left_ == 0) return std::string_view(text, length);
      if (!ReadMore()) return std::nullopt;
    }
  }

  void Skip(size_t bytes) {
    if (fd_ < 0)
      held_.remove_prefix(bytes);
    else
      begin_ += bytes;
  }

 private:
  bool ReadMore() {
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    // A record longer than the buffer makes it grow.
    if (end_ == buffer_.size()) buffer_.resize(std::max(pieceBytes_, 2 * buffer_.size()));
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer_.size() - end_, left_));
    ssize_t got;
    do {
      got = ::pread(fd_, buffer_.data() + end_, want, static_cast<off_t>(at_));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return false;
    // A file that shrank ends where its bytes end.
    if (got == 0) left_ = 0;
    end_ += static_cast<size_t>(got);
    at_ += static_cast<uint64_t>(got);
    left_ -= static_cast<uint64_t>(got);
    return true;
  }

  std::string_view held_;
  int fd_ = -1;
  uint64_t at_ = 0;    // file position of the next read
  uint64_t left_ = 0;  // bytes still to read
  size_t pieceBytes_ = kPieceBytes;
  std::vector<char> buffer_;
  size_t begin_ = 0;  // the walk's position in buffer_
  size_t end_ = 0;
};

std::optional<uint32_t> WalkText(TextWindow& window, uint64_t containerSize,
                                 const std::function<void(const ResultsRecordView&)>& each) {
  std::optional<std::string_view> head = window.Ahead(2);
  if (!head) return std::nullopt;
  LineReader in(*head);
  if (in.Next() != kResultsTag) return std::nullopt;
  std::optional<uint32_t> crc = ParseCrcLine(in.Next());
  if (!crc) return std::nullopt;
  window.Skip(in.pos());
  while (true) {
    std::optional<std::string_view> text = window.Ahead(5);
    if (!text) return std::nullopt;
    LineReader in(*text);
    if (in.AtEnd()) break;
    std::string_view listLine = in.Next();
    ResultsRecordView r;
    if (listLine == "good") {
      r.list = ListId::kGood;
    } else if (listLine == "bad") {
      r.list = ListId::kBad;
    } else {
      return std::nullopt;
    }
    std::optional<std::string_view> tail = NameTail(in.Next(), r.list, r.kind);
    std::string_view size = in.Next();
    std::string_view resolution = in.Next();
    std::optional<uint64_t> offset = ParseDecimal(in.Next());
    if (!tail || !IsSizeText(size) || !IsResolutionText(resolution) || !offset ||
        *offset >= containerSize)
      return std::nullopt;
    r.nameTail = *tail;
    r.size = size;
    r.resolution = resolution;
    r.offset = *offset;
    if (each) each(r);
    window.Skip(in.pos());
  }
  return crc;
}

}  // namespace

std::string ResultsFolderPath(const std::string& workFolder, bool lenient) {
  return workFolder + (lenient ? kLenientResultsFolder : kResultsFolder) + "/";
}

std::string ResultsFilePath(const std::string& workFolder, const std::string& containerPath,
                            bool lenient) {
  return ResultsFolderPath(workFolder, lenient) + FileNamePart(containerPath) +
         std::string(kResultsExtension);
}

uint8_t KindOfSuffix(std::string_view suffix) {
  for (uint8_t mode = 0; mode <= 12; ++mode) {
    uint8_t kind = KindOfMode(mode);
    if (kind != kKindNone && NameSuffix(kind) == suffix) return kind;
  }
  return kKindNone;
}

std::optional<uint32_t> WalkResults(std::string_view text, uint64_t containerSize,
                                    const std::function<void(const ResultsRecordView&)>& each) {
  TextWindow window(text);
  return WalkText(window, containerSize, each);
}

std::optional<ResultsReader> ResultsReader::Open(const std::string& workFolder,
                                                 const std::string& containerPath, bool lenient,
                                                 uint64_t pieceBytes) {
  if (!IsDirectory(ResultsFolderPath(workFolder, lenient))) return std::nullopt;
  std::string path = ResultsFilePath(workFolder, containerPath, lenient);
  if (!IsRegularFile(path)) return std::nullopt;
  struct stat st {};
  Result<FileHandle> fd = OpenRegularFile(path, O_RDONLY, &st);
  if (!fd) return std::nullopt;
  return ResultsReader(std::move(*fd), static_cast<uint64_t>(st.st_size),
                       pieceBytes == 0 ? kPieceBytes : static_cast<size_t>(pieceBytes));
}

std::optional<uint32_t> ResultsReader::Walk(
    uint64_t containerSize, const std::function<void(const ResultsRecordView&)>& each) const {
  TextWindow window(fd_.get(), length_, pieceBytes_);
  return WalkText(window, containerSize, each);
}

std::string ResultsHeader(uint32_t crc) {
  char line[16];
  std::snprintf(line, sizeof line, "%08X", crc);
  return std::string(kResultsTag) + "\r\n" + line + "\r\n";
}

void AppendResultsRecord(std::string& text, ListId list, uint64_t passCount,
                         std::string_view nameTail, std::string_view sizeText,
                         std::string_view resolution, uint64_t offset) {
  char number[32];
  if (list == ListId::kGood) {
    text += "good\r\n";
    std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(passCount));
  } else {
    text += "bad\r\n";
    std::snprintf(number, sizeof number, "%06llu", static_cast<unsigned long long>(passCount));
  }
  text += number;
  text += nameTail;
  text += "\r\n";
  text += sizeText;
  text += "\r\n";
  text += resolution;
  text += "\r\n";
  text += std::to_string(offset);
  text += "\r\n";
}

Status WriteResultsFile(const std::string& workFolder, const std::string& containerPath,
                        const std::string& text, bool lenient) {
  const std::string folder = ResultsFolderPath(workFolder, lenient);
  if (!IsDirectory(folder)) return Status::Ok();
  // Scratch files of results files a killed run left go first.
  RemoveStaleOutputScratch(folder, std::string(kResultsExtension), {});
  return WriteFileReplacing(ResultsFilePath(workFolder, containerPath, lenient), text);
}

namespace {

Status ClearResultsFolder(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT) return Status::Ok();
    return Status::Fail(ErrnoMessage("Cannot list", folder, errno));
  }
  Status status;
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name.size() < kResultsExtension.size() ||
        name.substr(name.size() - kResultsExtension.size()) != kResultsExtension)
      continue;
    std::string path = folder + std::string(name);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && status.ok())
      status = Status::Fail(ErrnoMessage("Cannot delete", path, errno));
  }
  ::closedir(dir);
  // Other files keep the folder; that is no failure.
  ::rmdir(folder.c_str());
  return status;
}

}  // namespace

Status ClearResults(const std::string& workFolder) {
  Status strict = ClearResultsFolder(ResultsFolderPath(workFolder));
  Status lenient = ClearResultsFolder(ResultsFolderPath(workFolder, true));
  return strict.ok() ? lenient : strict;
}

}  // namespace zp
