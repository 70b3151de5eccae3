// P and Q parity of CD-ROM sectors (ECMA-130 Reed-Solomon product code) and
// regeneration of a whole Mode 2 Form 1 or Mode 1 sector.
//
// The parity functions work on the 2340 bytes from sector offset 12 on
// (header, subheader, user data, EDC, P, Q).
#pragma once

#include <array>
#include <cstdint>

#include "core/sector.h"

namespace zp::ecc {

inline constexpr int kParityRows = sector::kQDataSymbols;
// Row r, byte v: the contribution of v at vector position r to the two
// parity bytes, high byte first. GF(2^8) with the polynomial 0x11D.
const std::array<std::array<uint16_t, 256>, kParityRows>& ParityTable();

// Fills B[2064..2235] from B[0..2063]; `b` points at sector offset 12.
void ComputeP(uint8_t* b);
// Fills B[2236..2339] from B[0..2235]; call after ComputeP.
void ComputeQ(uint8_t* b);

// New EDC, P and Q for a 2352-byte Mode 2 Form 1 sector. The header counts as
// zero for the parity and is left as it was.
void RegenerateSector(uint8_t* sector);

// True when the sector's stored EDC, P and Q equal the regenerated ones.
bool Form1SectorValid(const uint8_t* sector);

// New EDC (over bytes 0..2063), zero bytes and P and Q for a 2352-byte Mode
// 1 sector. The header counts for the parity.
void RegenerateMode1Sector(uint8_t* sector);
// True when the sector's stored EDC, zero bytes, P and Q equal the
// regenerated ones.
bool Mode1SectorValid(const uint8_t* sector);

// New EDC and parity for a data sector by its mode byte: Mode 1, or Mode 2
// Form 1. False, and the sector left as it is, for any other sector.
bool RegenerateDataSector(uint8_t* sector);

}  // namespace zp::ecc
