// The entry writer: copies one find out of its container as a stand-alone
// .tim file, leaving out the gaps between raw-sector payloads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/container.h"
#include "core/result.h"

namespace zp {

// Gathers `size` stream bytes from `offset` on. The first byte is read where
// it stands; after every byte the cursor advances and takes the forward step.
// Refuses a find whose bytes (gaps included) run past the end of the
// container: nothing is read outside it. Fails with the file's reason when
// a read of the file behind the container fails.
Result<std::vector<uint8_t>> GatherEntry(const Container& c, uint64_t offset, uint64_t size);

// The same from a container file, reading just the positions the find
// spans.
Result<std::vector<uint8_t>> GatherFind(ContainerFile& file, uint64_t offset, uint64_t size);

// Reads `source`, gathers the find and writes it to `outPath` (replaced
// atomically). Nothing is written on any failure.
Status WriteEntry(const std::string& source, uint64_t offset, uint64_t size,
                  const std::string& outPath);

}  // namespace zp
