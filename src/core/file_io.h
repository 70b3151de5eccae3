// Whole-file reads and writes with every failure reported. Output files are
// replaced atomically: the bytes go to a temporary file in the same folder,
// are flushed to disk and renamed over the target, so an existing file is
// either the old one or the complete new one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace zp {

Result<std::vector<uint8_t>> ReadWholeFile(const std::string& path);

Status WriteFileReplacing(const std::string& path, std::span<const uint8_t> bytes);
Status WriteFileReplacing(const std::string& path, const std::string& text);

// Creates the folder and its missing parents; an existing folder is no error.
Status MakeDirs(const std::string& path);

// Size of a regular file (following links); fails for folders, FIFOs and
// missing files.
Result<uint64_t> RegularFileSize(const std::string& path);

bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);

// The part after the last '/' (the whole path when it has none).
std::string FileNamePart(const std::string& path);
// The part up to and including the last '/' (empty when it has none).
std::string FolderPart(const std::string& path);

}  // namespace zp
