// Reading a disc image's files through its ISO 9660 file system (the tree
// of iso9660.h): a file found by its path, and its data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/iso9660.h"
#include "core/result.h"

namespace zp::iso {

// The file at `path` from the root ("\SYSTEM.CNF", "DATA/MAIN.EXE"; "\" and
// "/" both separate folders, a leading one is optional), names compared
// without regard to case as the console's file calls do; nullptr when the
// disc has none.
const DiscFile* FindFile(const DiscTree& tree, std::string_view path);

// The first `limit` bytes (fewer when the file is smaller) of a file's data
// in the image at `imagePath`, 2048 bytes per sector, read through the
// container file.
Result<std::vector<uint8_t>> ReadFileData(const std::string& imagePath, const DiscTree& tree,
                                          const DiscFile& file, uint64_t limit);

}  // namespace zp::iso
