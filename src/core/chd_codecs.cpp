// The streams inside CD hunks: raw deflate (zlib), raw LZMA1 (liblzma),
// zstd frames (libzstd) and bare FLAC frames (libFLAC).
#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>

#include "core/chd.h"

namespace zp::chd {

namespace {

// libFLAC wants a stream: the frames get this STREAMINFO in front, for
// 44100 Hz, 2 channels, 16 bits; the block size goes in at kFlacBlockField.
constexpr size_t kFlacHeaderSize = 42;
constexpr size_t kFlacBlockField = 8;
constexpr uint8_t kFlacHeader[kFlacHeaderSize] = {
    'f',  'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0xC4, 0x42,
    0xF0, 0,   0,   0,   0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0};
// Four bytes per sample frame: 16-bit left then 16-bit right. FlacWrite uses this both to check
// for room and to advance the output.
constexpr uint32_t kAudioFrameBytes = 4;  // one stereo sample of 16 bits

}  // namespace

// One State per Decoder. Each stream is created on first use and reused for later hunks, so hunks
// decode without reallocating the libraries' contexts.
struct Decoder::State {
  z_stream zlib{};
  // Guards both the one-time inflateInit2 and the inflateEnd in the destructor, so a zlib stream
  // that was never initialised is never ended.
  bool zlibReady = false;
  lzma_stream lzma = LZMA_STREAM_INIT;
  ZSTD_DCtx* zstd = nullptr;
  FLAC__StreamDecoder* flac = nullptr;

  // The FLAC input (header + frames) and output while one hunk decodes.
  uint8_t flacHeader[kFlacHeaderSize] = {};
  std::span<const uint8_t> flacIn;
  // Counts bytes served from the combined header-plus-frames stream. FlacTell reports it, and
  // Unflac subtracts the header size to get `used`.
  uint64_t flacPos = 0;  // in header + frames
  std::span<uint8_t> flacOut;
  size_t flacWritten = 0;
  // Set by FlacWrite or FlacError. It stops Unflac's frame loop and makes the hunk fail.
  bool flacBroken = false;

  ~State() {
    if (zlibReady) inflateEnd(&zlib);
    lzma_end(&lzma);
    if (zstd) ZSTD_freeDCtx(zstd);
    if (flac) FLAC__stream_decoder_delete(flac);
  }
};

Decoder::Decoder() : state_(std::make_unique<State>()) {}
Decoder::~Decoder() = default;

bool Decoder::Inflate(std::span<const uint8_t> in, std::span<uint8_t> out) {
  State& s = *state_;
  if (!s.zlibReady) {
    // Window bits of -15 select raw deflate with no zlib header. Later calls only reset the same
    // stream.
    if (inflateInit2(&s.zlib, -15) != Z_OK) return false;
    s.zlibReady = true;
  } else if (inflateReset(&s.zlib) != Z_OK) {
    return false;
  }
  s.zlib.next_in = const_cast<Bytef*>(in.data());
  s.zlib.avail_in = static_cast<uInt>(in.size());
  s.zlib.next_out = out.data();
  s.zlib.avail_out = static_cast<uInt>(out.size());
  int r = inflate(&s.zlib, Z_FINISH);
  // The stream must end exactly when `out` is full. A stream that ends early leaves avail_out
  // above zero, and one with more data does not reach Z_STREAM_END, so both fail.
  return r == Z_STREAM_END && s.zlib.avail_out == 0;
}

bool Decoder::Unlzma(std::span<const uint8_t> in, std::span<uint8_t> out) {
  State& s = *state_;
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, 0)) return false;
  // The dictionary is as large as the output, raised to liblzma's minimum when the output is
  // smaller. For example, a 19584-byte output gets a 19584-byte dictionary.
  options.dict_size = std::max<uint32_t>(static_cast<uint32_t>(out.size()), LZMA_DICT_SIZE_MIN);
  options.lc = 3;
  options.lp = 0;
  options.pb = 2;
  lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  // A fresh raw decoder is set up on every call, since each hunk's LZMA1 stream carries no header
  // of its own.
  if (lzma_raw_decoder(&s.lzma, filters) != LZMA_OK) return false;
  s.lzma.next_in = in.data();
  s.lzma.avail_in = in.size();
  s.lzma.next_out = out.data();
  s.lzma.avail_out = out.size();
  // All input is at hand: one call decodes until the output is full or the
  // input runs out (a truncated stream).
  lzma_ret r = lzma_code(&s.lzma, LZMA_RUN);
  return (r == LZMA_OK || r == LZMA_STREAM_END) && s.lzma.avail_out == 0;
}

bool Decoder::Unzstd(std::span<const uint8_t> in, std::span<uint8_t> out) {
  State& s = *state_;
  if (!s.zstd && !(s.zstd = ZSTD_createDCtx())) return false;
  size_t n = ZSTD_decompressDCtx(s.zstd, out.data(), out.size(), in.data(), in.size());
  // A frame that decompresses to fewer bytes than `out` also fails.
  return !ZSTD_isError(n) && n == out.size();
}

namespace {

// Serves libFLAC the synthetic header followed by the hunk's frames as one stream. For example, a
// 100-byte request at position 0 gets the 42 header bytes and then 58 frame bytes, leaving flacPos
// at 100.
FLAC__StreamDecoderReadStatus FlacRead(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                       size_t* bytes, void* data) {
  auto& s = *static_cast<Decoder::State*>(data);
  uint64_t total = kFlacHeaderSize + s.flacIn.size();
  // Once both parts are used up, zero bytes with END_OF_STREAM ends the decode.
  if (s.flacPos >= total) {
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }
  size_t n = 0;
  while (n < *bytes && s.flacPos < total) {
    if (s.flacPos < kFlacHeaderSize) {
      size_t take = std::min<size_t>(*bytes - n, kFlacHeaderSize - s.flacPos);
      std::memcpy(buffer + n, s.flacHeader + s.flacPos, take);
      n += take;
      s.flacPos += take;
    } else {
      size_t at = static_cast<size_t>(s.flacPos - kFlacHeaderSize);
      size_t take = std::min<size_t>(*bytes - n, s.flacIn.size() - at);
      std::memcpy(buffer + n, s.flacIn.data() + at, take);
      n += take;
      s.flacPos += take;
    }
  }
  *bytes = n;
  return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderTellStatus FlacTell(const FLAC__StreamDecoder*, FLAC__uint64* at, void* data) {
  *at = static_cast<Decoder::State*>(data)->flacPos;
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus FlacWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                         const FLAC__int32* const samples[], void* data) {
  auto& s = *static_cast<Decoder::State*>(data);
  uint32_t n = frame->header.blocksize;
  if (frame->header.channels != 2 || frame->header.bits_per_sample != 16 ||
      uint64_t{n} * kAudioFrameBytes > s.flacOut.size() - s.flacWritten) {
    s.flacBroken = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  uint8_t* o = s.flacOut.data() + s.flacWritten;
  for (uint32_t i = 0; i < n; ++i) {
    for (int c = 0; c < 2; ++c) {
      // The cast keeps the low 16 bits of the signed sample, which are then written high byte
      // first.
      auto v = static_cast<uint16_t>(samples[c][i]);
      *o++ = static_cast<uint8_t>(v >> 8);
      *o++ = static_cast<uint8_t>(v);
    }
  }
  // A block of 588 samples adds 2352 bytes.
  s.flacWritten += size_t{n} * kAudioFrameBytes;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void FlacError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
  static_cast<Decoder::State*>(data)->flacBroken = true;
}

}  // namespace

bool Decoder::Unflac(std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t blockSize,
                     size_t& used) {
  State& s = *state_;
  if (!s.flac && !(s.flac = FLAC__stream_decoder_new())) return false;
  // This returns the decoder to the uninitialised state that init_stream requires, dropping
  // whatever the previous hunk left.
  FLAC__stream_decoder_finish(s.flac);
  std::memcpy(s.flacHeader, kFlacHeader, kFlacHeaderSize);
  // Writes blockSize twice as big-endian 16 bits, at bytes 8-9 and 10-11 of the header copy.
  for (int k = 0; k < 2; ++k) {
    s.flacHeader[kFlacBlockField + 2 * k] = static_cast<uint8_t>(blockSize >> 8);
    s.flacHeader[kFlacBlockField + 2 * k + 1] = static_cast<uint8_t>(blockSize);
  }
  s.flacIn = in;
  s.flacPos = 0;
  s.flacOut = out;
  s.flacWritten = 0;
  s.flacBroken = false;
  if (FLAC__stream_decoder_init_stream(s.flac, FlacRead, nullptr, FlacTell, nullptr, nullptr,
                                       FlacWrite, nullptr, FlacError,
                                       &s) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    return false;
  // This parses only the synthetic header. Audio frames are then decoded one at a time below.
  if (!FLAC__stream_decoder_process_until_end_of_metadata(s.flac)) return false;
  while (s.flacWritten < out.size() && !s.flacBroken) {
    if (!FLAC__stream_decoder_process_single(s.flac)) return false;
    FLAC__StreamDecoderState st = FLAC__stream_decoder_get_state(s.flac);
    if (st == FLAC__STREAM_DECODER_END_OF_STREAM || st == FLAC__STREAM_DECODER_ABORTED) break;
  }
  // The hunk succeeds only when `out` was filled exactly and no callback flagged an error.
  if (s.flacBroken || s.flacWritten != out.size()) return false;
  FLAC__uint64 position = 0;
  if (!FLAC__stream_decoder_get_decode_position(s.flac, &position) || position < kFlacHeaderSize ||
      position - kFlacHeaderSize > in.size())
    return false;
  // The decode position minus the synthetic header gives how many bytes of `in` the frames took.
  used = static_cast<size_t>(position - kFlacHeaderSize);
  return true;
}

}  // namespace zp::chd
