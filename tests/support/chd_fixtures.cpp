/*
 * Builds small BIN/CUE discs for the CHD tests. A data track of raw sectors comes first: either
 * whole Mode 1 sectors, or Mode 2 sectors with texture-like Form 1 payloads, zero sectors, a
 * copied 64-sector block and Form 2 sectors. A two-tone stereo audio track follows it, or there is
 * a single cooked 2048-byte track instead. Fixed seeds make every fixture the same on every run.
 * Chdman and ChdmanAvailable run chdman through the shell.
 */
#include "support/chd_fixtures.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "core/container.h"
#include "core/ecc.h"
#include "core/edc.h"
#include "core/sector_header.h"

namespace zp::test {

namespace {

constexpr uint64_t kDataFrames = 203;  // odd: the track is padded in the image
constexpr uint64_t kPregapFrames = 75;
constexpr uint64_t kAudioFrames = 102;
constexpr uint64_t kCookedFrames = 101;

// Turns a frame count into minutes:seconds:frames at 75 frames a second, so 203 gives 0, 2 and 53,
// that is "00:02:53", and 278 gives "00:03:53".
std::string Msf(uint64_t frames) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", unsigned(frames / 75 / 60),
                unsigned(frames / 75 % 60), unsigned(frames % 75));
  return text;
}

// User data that compresses like a picture: runs of a colour with a little
// noise.
void TextureLike(uint8_t* out, size_t size, std::mt19937& rng) {
  // Writes runs of 8 to 71 bytes of one random colour, each byte raised by 0 to 3 about one time
  // in eight (the uint8_t sum wraps); the inner test on `size` cuts the last run short.
  for (size_t i = 0; i < size;) {
    uint8_t colour = static_cast<uint8_t>(rng());
    size_t run = 8 + rng() % 64;
    for (size_t k = 0; k < run && i < size; ++k, ++i)
      out[i] = static_cast<uint8_t>(colour + (rng() % 8 == 0 ? rng() % 4 : 0));
  }
}

// The data track's sectors: texture-like Form 1 sectors, zero sectors, a
// block of 64 sectors repeated byte for byte (whole hunks that repeat),
// Form 2 sectors and noise.
Bytes DataTrack(bool mode1) {
  Bytes track = MakeRawImage(kDataFrames, 7);
  std::mt19937 rng(11);
  for (uint64_t n = 0; n < kDataFrames; ++n) {
    uint8_t* s = track.data() + n * kSectorSize;
    // Mode 1 rebuilds every sector with its own seed of 1000 + n. Mode 2 replaces only the payload
    // of sectors below 180 and regenerates the error codes so their Form 1 checks still hold.
    if (mode1) {
      MakeMode1Sector(s, n, static_cast<uint32_t>(1000 + n));
    } else if (n < 180) {
      TextureLike(s + sector::kPayloadOffset, sector::kPayloadSize, rng);
      ecc::RegenerateSector(s);
    }
  }
  // Runs after the per-sector pass, so sectors 16 to 23 end up entirely zero, headers included.
  for (uint64_t n = 16; n < 24; ++n) std::memset(track.data() + n * kSectorSize, 0, kSectorSize);
  // Copies sectors 24 to 87, headers included, onto 88 to 151 after they are finished, so the copy
  // is byte for byte; 88 + 64 ends exactly at 152, where the Form 2 range starts.
  std::memcpy(track.data() + 88 * kSectorSize, track.data() + 24 * kSectorSize, 64 * kSectorSize);
  if (!mode1)
    for (uint64_t n = 152; n < 180; ++n) MakeForm2(track, n, true);
  return track;
}

// Stereo 16-bit little-endian samples: two tones and a little noise.
Bytes AudioFrames(uint64_t frames, uint64_t first) {
  // Each 2352-byte frame holds 588 stereo samples of four bytes; counting time from first * 588
  // lets a later starting frame continue the same tones at 44100 samples a second.
  Bytes out(frames * kSectorSize);
  std::mt19937 rng(5);
  for (uint64_t i = 0; i < out.size() / 4; ++i) {
    double t = static_cast<double>(first * 588 + i) / 44100.0;
    auto l = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 440 * t) + rng() % 64);
    auto r = static_cast<int16_t>(7000 * std::sin(2 * M_PI * 660 * t) + rng() % 64);
    StoreLe16(out.data() + 4 * i, static_cast<uint16_t>(l));
    StoreLe16(out.data() + 4 * i + 2, static_cast<uint16_t>(r));
  }
  return out;
}

}  // namespace

// Everything not written here stays zero from the memset, including bytes 2068 to 2075 that
// ReferenceMode1Valid requires to be zero.
void MakeMode1Sector(uint8_t* s, uint64_t lba, uint32_t seed) {
  std::memset(s, 0, kSectorSize);
  sector::WriteHeader(s, lba, 1);
  std::mt19937 rng(seed);
  TextureLike(s + 16, 2048, rng);
  StoreLe32(s + 2064, edc::Compute(s, 2064));
  // P comes before Q because the Q codewords cover the P parity bytes.
  ecc::ComputeP(s + sector::kHeaderOffset);
  ecc::ComputeQ(s + sector::kHeaderOffset);
}

bool Chdman(const std::string& args) {
  // All output is discarded; only the exit status tells success.
  std::string command = "chdman " + args + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// True when either "chdman help" exits 0 or the shell finds chdman on the path.
bool ChdmanAvailable() {
  return std::system("chdman help >/dev/null 2>&1") == 0 ||
         std::system("command -v chdman >/dev/null 2>&1") == 0;
}

BuiltDisc BuildDisc(DiscKind kind, const std::string& folder, const std::string& name) {
  BuiltDisc disc{folder + name + ".cue", folder + name + ".bin"};
  std::ofstream cue(disc.cue);
  // The BIN is named without a folder, so it resolves next to the CUE.
  cue << "FILE \"" << name << ".bin\" BINARY\n";
  Bytes bin;
  if (kind == DiscKind::kMode1Cooked) {
    std::mt19937 rng(3);
    bin.resize(kCookedFrames * 2048);
    TextureLike(bin.data(), bin.size(), rng);
    cue << "  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n";
    WriteBytes(disc.bin, bin);
    return disc;
  }
  bool mode1 = kind == DiscKind::kMode1WithAudio;
  bin = DataTrack(mode1);
  cue << "  TRACK 01 " << (mode1 ? "MODE1/2352" : "MODE2/2352") << "\n    INDEX 01 00:00:00\n";
  cue << "  TRACK 02 AUDIO\n";
  // With PREGAP the 75 pregap frames are not in the BIN: audio INDEX 01 sits at 00:02:53 right
  // after the data, and the BIN gets 102 audio frames.
  if (kind == DiscKind::kMode2WithPregap) {
    cue << "    PREGAP " << Msf(kPregapFrames) << "\n    INDEX 01 " << Msf(kDataFrames) << "\n";
    Bytes audio = AudioFrames(kAudioFrames, 0);
    bin.insert(bin.end(), audio.begin(), audio.end());
  } else {
    // Here the pregap is stored: INDEX 00 at 00:02:53, INDEX 01 at 00:03:53, and the BIN gets 75 +
    // 102 audio frames.
    cue << "    INDEX 00 " << Msf(kDataFrames) << "\n    INDEX 01 "
        << Msf(kDataFrames + kPregapFrames) << "\n";
    Bytes audio = AudioFrames(kPregapFrames + kAudioFrames, 0);
    bin.insert(bin.end(), audio.begin(), audio.end());
  }
  WriteBytes(disc.bin, bin);
  return disc;
}

}  // namespace zp::test
