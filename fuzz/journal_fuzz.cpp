// The journal reader over arbitrary bytes: what it accepts must encode back
// to the same bytes and have every range inside the recorded size; and the
// recovery, handed those bytes as the journal beside a container, must
// either put exactly the recorded old bytes back and remove the journal, or
// leave both files untouched. It may only do the first when the journal
// names the container (device and inode) and every byte of its ranges is
// the old or the new one.
//
// Byte 0 of the input steers, the rest is the journal:
//   bit 0  the container gets the size the journal records (when it is small)
//   bit 1  a journal that decodes is made to name the container
//   bit 2  the container holds the journal's new bytes (a write cut short
//          after its last byte)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/file_io.h"
#include "fuzz_support.h"
#include "io/write_journal.h"
#include "support/write_fixtures.h"

namespace {

using zp::fuzz::Check;

std::string Folder() {
  static const std::string folder = zp::fuzz::ScratchFolder("journal_fuzz");
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t steer = data[0];
  std::vector<uint8_t> journal(data + 1, data + size);

  std::optional<zp::Journal> j = zp::DecodeJournal(journal);
  if (j) {
    Check(zp::EncodeJournal(*j) == journal, "a journal read back encodes differently");
    for (const zp::JournalRange& r : j->ranges) {
      Check(r.at <= j->size && r.before.size() <= j->size - r.at, "a range lies past the size");
      Check(r.after.size() == r.before.size(), "a range's new bytes are not as many as its old");
    }
  }

  const std::string container = Folder() + "GAME.BIN";
  uint64_t containerSize = 4096;
  if ((steer & 1) && j && j->size <= (uint64_t{1} << 20)) containerSize = j->size;
  std::vector<uint8_t> before(containerSize);
  for (uint64_t i = 0; i < containerSize; ++i) before[i] = static_cast<uint8_t>(i * 7 + 3);
  zp::test::WriteBytes(container, before);
  struct stat st {};
  Check(::stat(container.c_str(), &st) == 0, "the container cannot be looked at");
  const bool names = j && j->device == uint64_t(st.st_dev) && j->inode == uint64_t(st.st_ino);
  if ((steer & 2) && j && !names) {
    j->device = uint64_t(st.st_dev);
    j->inode = uint64_t(st.st_ino);
    journal = zp::EncodeJournal(*j);
  }
  if ((steer & 4) && j && j->size == containerSize) {
    for (const zp::JournalRange& r : j->ranges)
      std::copy(r.after.begin(), r.after.end(), before.begin() + static_cast<long>(r.at));
    zp::test::WriteBytes(container, before);
  }
  zp::test::WriteBytes(zp::JournalPathOf(container), journal);

  zp::Status s = zp::RecoverInterruptedWrite(container, {}, {});
  const std::vector<uint8_t> after = zp::test::ReadAll(container);
  const bool journalLeft = zp::test::Exists(zp::JournalPathOf(container));
  if (s.ok()) {
    Check(j.has_value(), "a journal that does not decode was applied");
    Check(j->device == uint64_t(st.st_dev) && j->inode == uint64_t(st.st_ino),
          "a journal of another file was applied");
    Check(!journalLeft, "an applied journal was kept");
    std::vector<uint8_t> expected = before;
    for (const zp::JournalRange& r : j->ranges) {
      for (uint64_t i = 0; i < r.before.size(); ++i)
        Check(before[r.at + i] == r.before[i] || before[r.at + i] == r.after[i],
              "a byte written since was undone");
      std::copy(r.before.begin(), r.before.end(), expected.begin() + static_cast<long>(r.at));
    }
    Check(after == expected, "the container is not the recorded old bytes");
  } else {
    Check(after == before, "a refused journal changed the container");
    Check(journalLeft && zp::test::ReadAll(zp::JournalPathOf(container)) == journal,
          "a refused journal was changed or removed");
  }
  ::unlink(zp::JournalPathOf(container).c_str());
  return 0;
}
