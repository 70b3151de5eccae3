// What the writing commands share: the report of a write, and the patch
// file that stands in for the writes when --patch is given.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "cli/cli_common.h"
#include "core/result.h"
#include "io/ppf.h"
#include "io/write_back.h"

namespace zp::cli {

// The options of every command that writes into finds: how a find is
// written. A new one is a field here, a line in TakeWriteSetting and one in
// WriteTargetOf.
struct WriteSettings {
  bool backup = true;  // as the window's "Create Backup when Replace" default
  bool lenient = false;
  bool wait = true;
  std::string work;   // --work, as given; empty: the default work folder
  std::string patch;  // --patch OUT.ppf: write a patch instead of the container
};

// Takes --no-backup, --lenient, --no-wait, --work and --patch into `o`.
OptionStep TakeWriteSetting(const std::string& name, OptionValue& value, WriteSettings& o);

// The work folder of `o`, ending in a slash.
std::string WorkFolderOf(const WriteSettings& o);

// A find as it was opened: where it is, its listed size, whether the
// lenient rule opened it, and what its container was then.
struct FindPlace {
  std::string container;
  uint64_t offset = 0;
  uint64_t entrySize = 0;
  bool lenient = false;
  bool raw = false;
  std::optional<uint64_t> containerSize;
};

// The write target of a find: every writing command builds it here. Its
// notices go to `err`.
FindTarget WriteTargetOf(const FindPlace& find, const WriteSettings& o, std::ostream& err);

// A CHD image is never changed in place, only patched: the refusal of a
// change to `path` without --patch, nullopt when it may go ahead.
std::optional<std::string> RefusedInPlace(const std::string& path, const std::string& patch);

// "Container: ...", "Find: ...", "Bytes written: ...", the sectors, "Backup: ...".
void PrintWritten(const WriteBackResult& r, std::ostream& out);

// The planned writes of one container, written as one PPF patch.
class PatchOutput {
 public:
  explicit PatchOutput(std::string path) : path_(std::move(path)) {}
  // A write planned with planOnly; every one must be of the same container.
  void Add(const WriteBackResult& planned);
  // Writes the patch file and says so: "Patch: PATH (N records, M bytes)".
  // Without a planned write there is nothing to patch and no file is written.
  Status Write(std::ostream& out) const;

 private:
  std::string path_;
  std::string container_;
  std::optional<ChangeSet> changes_;
};

}  // namespace zp::cli
