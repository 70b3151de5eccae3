/*
 * WriteMode2Form1Header calls WriteHeader, which copies the sync pattern, writes the BCD address
 * through WriteAddress and sets the mode byte. It then stores both subheader copies and leaves
 * every byte from 24 on untouched.
 */
#include "core/sector_header.h"

#include <cstring>

#include "core/sector.h"

namespace zp::sector {

namespace {
constexpr uint8_t kSubmodeData = 0x08;
}  // namespace

void WriteAddress(uint8_t* s, uint64_t lba) {
  // Example: lba 4500 is 4650 frames, which gives 01:02:00, and lba 0 gives 00:02:00.
  const uint64_t frames = lba + kFirstSectorFrames;
  uint8_t* address = s + kHeaderOffset;
  address[0] = Bcd(frames / (kSecondsPerMinute * kFramesPerSecond));
  address[1] = Bcd(frames / kFramesPerSecond % kSecondsPerMinute);
  address[2] = Bcd(frames % kFramesPerSecond);
}

void WriteHeader(uint8_t* s, uint64_t lba, uint8_t mode) {
  std::memcpy(s, kSync.data(), kSyncSize);
  WriteAddress(s, lba);
  s[kModeOffset] = mode;
}

void WriteMode2Form1Header(uint8_t* s, uint64_t lba) {
  WriteHeader(s, lba, kMode2);
  // file, channel, submode, coding; then the same four again
  const uint8_t subheader[8] = {0, 0, kSubmodeData, 0, 0, 0, kSubmodeData, 0};
  std::memcpy(s + kSubheaderOffset, subheader, sizeof subheader);
}

}  // namespace zp::sector
