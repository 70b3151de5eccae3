// Checking a raw CD image sector by sector: Mode 2 Form 1 sectors against
// their EDC and P/Q parity, Form 2 sectors (XA audio and video) against
// their EDC when they carry one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/work_progress.h"

namespace zp {

enum class SectorState : uint8_t {
  kForm1Good,
  kForm1BadEdc,     // stored EDC differs (parity not looked at)
  kForm1BadParity,  // EDC right, P or Q parity wrong
  kForm2Good,
  kForm2BadEdc,
  kForm2NoEdc,  // the Form 2 EDC field is zero: nothing to check
  kNotMode2,    // mode byte other than 2
  // Damage that no EDC covers: the sector does not start with the sync
  // pattern, or (seen only in a whole image) its header address is not the
  // previous sector's plus one frame.
  kNoSync,
  kAddressOutOfSequence,
};

std::string_view SectorStateText(SectorState state);

// Checks one 2352-byte sector. Form 1 sectors are those whose subheader
// submode has bit 5 (0x20) clear.
SectorState CheckSector(const uint8_t* sector);

// The header address of a sector as a frame number ((minute * 60 + second)
// * 75 + frame, from BCD); nullopt when a digit is no BCD digit.
std::optional<uint64_t> HeaderFrame(const uint8_t* sector);

struct BadSector {
  uint64_t number = 0;
  SectorState state = SectorState::kForm1BadEdc;
};

struct VerifyReport {
  uint64_t sectors = 0;
  uint64_t form1Good = 0;
  uint64_t form1Bad = 0;
  uint64_t form2Good = 0;
  uint64_t form2Bad = 0;
  uint64_t form2NoEdc = 0;
  uint64_t notMode2 = 0;
  uint64_t damaged = 0;        // no sync pattern, or address out of sequence
  std::vector<BadSector> bad;  // ascending sector numbers

  bool anyBad() const { return form1Bad != 0 || form2Bad != 0 || damaged != 0; }
  void Count(uint64_t number, SectorState state);
};

// Checks every sector of a raw CD image; a sector whose header address does
// not follow the last readable address by the sector distance counts as
// damaged. Fails for a file that cannot be
// read, one that is not a raw image (size a multiple of 2352, sync pattern
// first) and when `progress` is cancelled. `progress` ranges over the
// sectors and hears now and then how many are checked.
Result<VerifyReport> VerifyImage(const std::string& path, WorkProgress* progress = nullptr);

namespace sector_check {
// The EDC, computed sixteen bytes at a time; equal to edc::Compute.
uint32_t Edc(const uint8_t* bytes, size_t length);
// P and Q codewords of a Form 1 sector hold, the header counted as zero.
bool Form1ParityValid(const uint8_t* sector);
}  // namespace sector_check

}  // namespace zp
