// The journal reader over arbitrary bytes: what it accepts must encode back
// to the same bytes and have every range inside the recorded size; and the
// recovery, handed those bytes as the journal beside a container, must
// either put exactly the recorded old bytes back and remove the journal, or
// leave both files untouched.
//
// Byte 0 of the input steers, the rest is the journal:
//   bit 0  the container gets the size the journal records (when it is small)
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
  const std::vector<uint8_t> journal(data + 1, data + size);

  std::optional<zp::Journal> j = zp::DecodeJournal(journal);
  if (j) {
    Check(zp::EncodeJournal(*j) == journal, "a journal read back encodes differently");
    for (const zp::JournalRange& r : j->ranges)
      Check(r.at <= j->size && r.old.size() <= j->size - r.at, "a range lies past the size");
  }

  const std::string container = Folder() + "GAME.BIN";
  uint64_t containerSize = 4096;
  if ((steer & 1) && j && j->size <= (uint64_t{1} << 20)) containerSize = j->size;
  std::vector<uint8_t> before(containerSize);
  for (uint64_t i = 0; i < containerSize; ++i) before[i] = static_cast<uint8_t>(i * 7 + 3);
  zp::test::WriteAll(container, before);
  zp::test::WriteAll(zp::JournalPathOf(container), journal);
  // The journal must not be older than the container for it to apply.
  ::utimensat(AT_FDCWD, container.c_str(), nullptr, 0);

  zp::Status s = zp::RecoverInterruptedWrite(container, {}, {});
  const std::vector<uint8_t> after = zp::test::ReadAll(container);
  const bool journalLeft = zp::test::PathExists(zp::JournalPathOf(container));
  if (s.ok()) {
    Check(j.has_value(), "a journal that does not decode was applied");
    Check(!journalLeft, "an applied journal was kept");
    std::vector<uint8_t> expected = before;
    for (const zp::JournalRange& r : j->ranges)
      std::copy(r.old.begin(), r.old.end(), expected.begin() + static_cast<long>(r.at));
    Check(after == expected, "the container is not the recorded old bytes");
  } else {
    Check(after == before, "a refused journal changed the container");
    Check(journalLeft && zp::test::ReadAll(zp::JournalPathOf(container)) == journal,
          "a refused journal was changed or removed");
  }
  ::unlink(zp::JournalPathOf(container).c_str());
  return 0;
}
