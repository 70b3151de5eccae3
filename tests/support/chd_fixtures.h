// CHD fixtures made by chdman from small BIN/CUE discs the tests build:
// data tracks of Mode 2 sectors (Form 1 with valid parity, Form 2, zero
// sectors, repeated blocks) or Mode 1 sectors, audio tracks with a pregap.
#pragma once

#include <string>
#include <vector>

#include "support/write_fixtures.h"

namespace zp::test {

// True when chdman runs on this machine.
bool ChdmanAvailable();
// Runs chdman with `args` (quiet); true when it exits 0.
bool Chdman(const std::string& args);

// The discs the tests make CHD images of.
enum class DiscKind {
  kMode2WithAudio,   // Mode 2 data, then audio whose pregap is in the BIN (INDEX 00)
  kMode2WithPregap,  // Mode 2 data, then audio with a PREGAP command
  kMode1WithAudio,   // Mode 1 data, then audio with INDEX 00
  kMode1Cooked,      // one MODE1/2048 track
};

struct BuiltDisc {
  std::string cue;
  std::string bin;  // one BIN with every track
};

// Writes the disc's BIN and CUE into `folder` (ending in '/') named `name`.
BuiltDisc BuildDisc(DiscKind kind, const std::string& folder, const std::string& name);

// A Mode 1 sector `n` of a raw image: address from 00:02:00, mode 1, user
// data from `seed`, EDC over bytes 0-2063 and parity with the header.
void MakeMode1Sector(uint8_t* sector, uint64_t lba, uint32_t seed);

}  // namespace zp::test
