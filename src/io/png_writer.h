// The PNG files of exported finds: 16-bit RGBA with every 8-bit value v
// stored as v * 256, filter type 0 on every row, one zlib stream (level 9,
// 32 KiB window, memory level 8, default strategy) cut into IDAT chunks of
// exactly 65535 bytes but the last, and no chunk besides IHDR, IDAT, IEND.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/iso9660.h"
#include "core/result.h"
#include "view/decode.h"

namespace zp {

namespace png {
inline constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
inline constexpr uint32_t kIhdrSize = 13;
inline constexpr uint8_t kBitDepth = 16;
inline constexpr uint8_t kColourTypeRgba = 6;
inline constexpr uint8_t kFilterNone = 0;
inline constexpr uint32_t kBytesPerPixel = 8;  // four 16-bit samples
inline constexpr uint32_t kIdatChunkSize = 65535;
inline constexpr int kZlibLevel = 9;
inline constexpr int kZlibWindowBits = 15;
inline constexpr int kZlibMemLevel = 8;
}  // namespace png

// workFolder (ending in '/') + "images/" + the source's file name + "_" +
// the find's row Name + "_image" + k + ".png", where k is the CLUT on view
// counted from 1, or 0 for a find without a CLUT selector.
std::string PngFileName(const std::string& workFolder, const std::string& source,
                        const std::string& rowName, int k);

// The PNG file of a find of a disc image in a folder tree that mirrors the
// disc: workFolder + "images/" + the source's file name + "/" + the disc
// file's path with "/" between its parts + "/" + rowName + "_" + the offset
// in the disc file (hexadecimal) + ".png"; "_image" + k goes before ".png"
// when k is not 0. A find outside any file goes into the folder
// "(outside any file)" with its offset in the image. Every part of the
// disc path that could leave its folder ("", ".", "..", or one holding "/")
// is written as "_".
std::string MirroredPngFileName(const std::string& workFolder, const std::string& source,
                                const iso::DiscPlace& place, uint64_t offset,
                                const std::string& rowName, int k);

// The whole PNG file of an export image (0xAARRGGBB, straight alpha).
Result<std::vector<uint8_t>> EncodePng(const Image& rgba);

// Encodes and writes the file, replacing it atomically; creates its folder.
Status WritePng(const std::string& path, const Image& rgba);
// The second half of WritePng, for a file encoded elsewhere (on another
// thread): writes `encoded`, or fails with its message and the path.
Status WritePngFile(const std::string& path, const Result<std::vector<uint8_t>>& encoded);

}  // namespace zp
