// What the writing commands share: the report of a write, and the patch
// file that stands in for the writes when --patch is given.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "core/result.h"
#include "io/ppf.h"
#include "io/write_back.h"

namespace zp::cli {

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
