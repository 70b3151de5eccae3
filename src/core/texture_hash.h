// The hashes an emulator names dumped and replaced textures by: XXH3 with
// seed 0, 64 bits over a texture's or a palette's words, 128 bits over a
// whole upload. Words are hashed as the console sends them, 16 bits
// little-endian each, rows one after the other; hashing rows one by one
// gives the hash of their concatenation.
#pragma once

#include <cstdint>
#include <span>

namespace zp {

struct Hash128 {
  uint64_t high = 0;
  uint64_t low = 0;
  friend bool operator==(const Hash128&, const Hash128&) = default;
};

uint64_t TextureHash64(std::span<const uint8_t> bytes);
Hash128 TextureHash128(std::span<const uint8_t> bytes);
// The same over 16-bit words, each as its two little-endian bytes.
uint64_t WordsHash64(std::span<const uint16_t> words);

// XXH3-64 fed piece by piece (rows of a rectangle).
class TextureHasher64 {
 public:
  TextureHasher64();
  TextureHasher64(const TextureHasher64&) = delete;
  TextureHasher64& operator=(const TextureHasher64&) = delete;
  ~TextureHasher64();
  void Add(std::span<const uint8_t> bytes);
  uint64_t Digest() const;

 private:
  void* state_;
};

}  // namespace zp
