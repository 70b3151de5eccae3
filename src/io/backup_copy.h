// The atomic backup copy of a container made before it is written.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "core/file_io.h"
#include "core/result.h"
#include "core/work_progress.h"

namespace zp {

// Copies the first `size` bytes of the open file `source` (named
// `sourcePath` in messages) to `backupPath`: into a temporary file in the
// same folder, flushed to disk, given `mode`'s permission bits, then renamed
// over the backup path. An older backup is replaced; on any failure it is
// left as it was and the temporary file is removed. `progress`, when set,
// ranges over the `size` bytes and hears of every few megabytes copied,
// from 0 up to `size`.
Status CopyToBackup(int source, uint64_t size, mode_t mode, const std::string& sourcePath,
                    const std::string& backupPath, WorkProgress* progress = nullptr);

}  // namespace zp
