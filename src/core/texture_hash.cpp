/*
 * One-shot XXH3 hashes over bytes, plus TextureHasher64, which owns a streaming XXH3 state created
 * in its constructor and freed in its destructor. WordsHash64 feeds that state through a fixed
 * buffer.
 */
#include "core/texture_hash.h"

#include <xxhash.h>

#include <array>
#include <new>

namespace zp {

uint64_t TextureHash64(std::span<const uint8_t> bytes) {
  return XXH3_64bits(bytes.data(), bytes.size());
}

Hash128 TextureHash128(std::span<const uint8_t> bytes) {
  const XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
  return {h.high64, h.low64};
}

uint64_t WordsHash64(std::span<const uint16_t> words) {
  // Through a small buffer, so the byte order never depends on the host's.
  TextureHasher64 hasher;
  std::array<uint8_t, 512> buffer;
  size_t used = 0;
  for (uint16_t w : words) {
    // Low byte first; every 256 words fill the buffer, which is then fed to the hasher and reused.
    buffer[used++] = static_cast<uint8_t>(w);
    buffer[used++] = static_cast<uint8_t>(w >> 8);
    if (used == buffer.size()) {
      hasher.Add(buffer);
      used = 0;
    }
  }
  // The leftover bytes, possibly none; feeding the pieces gives the digest of their concatenation.
  hasher.Add(std::span<const uint8_t>(buffer.data(), used));
  return hasher.Digest();
}

TextureHasher64::TextureHasher64() : state_(XXH3_createState()) {
  // A failed allocation throws instead of leaving the hasher without a state.
  if (!state_) throw std::bad_alloc();
  XXH3_64bits_reset(static_cast<XXH3_state_t*>(state_));
}

TextureHasher64::~TextureHasher64() {
  XXH3_freeState(static_cast<XXH3_state_t*>(state_));
}

void TextureHasher64::Add(std::span<const uint8_t> bytes) {
  XXH3_64bits_update(static_cast<XXH3_state_t*>(state_), bytes.data(), bytes.size());
}

uint64_t TextureHasher64::Digest() const {
  return XXH3_64bits_digest(static_cast<const XXH3_state_t*>(state_));
}

}  // namespace zp
