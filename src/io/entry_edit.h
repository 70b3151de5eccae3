// The editors' way into a container: with the container locked, the find is
// copied out without sector gaps into a presave file of the work folder
// (a unique name per edit), one CLUT colour or one header field is changed
// there, and the write-back puts the file in the find's place. The presave
// file is deleted whatever the outcome.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/tim.h"
#include "io/write_back.h"
#include "view/entry.h"

namespace zp {

// The find to edit and how to write it back.
using EditTarget = FindTarget;

// Copies the find out of its container (gaps left out), after the big-file
// question about the container.
Result<std::vector<uint8_t>> CopyFindOut(const EditTarget& target);

// A CLUT entry: 5 bits per channel (each 0..255 channel divided by 8),
// red lowest, the STP bit clear.
uint16_t ClutEntryOf(uint8_t red, uint8_t green, uint8_t blue);
// Offset in the TIM of entry `index` of CLUT `clut`: 20 + 2 * (N * clut + index).
uint64_t ClutEntryOffset(const TimHeader& h, uint64_t clut, uint64_t index);

// The header fields an editor may set, by their "Block" text in the Info
// view, and their width in bits (8 or 16). 0 for any other text.
int EditableFieldBits(std::string_view block);
std::vector<std::string_view> EditableFields();

// The mode byte that results from storing `value` over `old`: the CLUT flag
// stays as it was (0..4 become 8..12 on a CLUT find, 8..12 become 0..4 on
// one without).
uint8_t CombineModeByte(uint8_t old, uint8_t value);

// Stores `value` (cut to the field's 8 or 16 bits) into the field named by
// `block`. Fails for a text that names no editable field. "BPP" sets the
// whole stored mode byte (the CLUT flag kept by CombineModeByte), bits 4-7
// included.
Status SetHeaderField(TimHeader& h, std::string_view block, int64_t value);
// The value of an editable field; 0 for other texts. "BPP" is the stored
// mode byte.
uint64_t HeaderFieldValue(const TimHeader& h, std::string_view block);

// Writes the 8 id/flag bytes, the CLUT block header (when the stored find
// has one) and the image block header of `edited` into `tim` at the places
// the `stored` header was read from. The mode byte is written as stored
// (StoredModeByte), so a lenient find keeps its flag bits. Block lengths are written as `edited`
// holds them; pixel and CLUT data are not touched.
void RewriteHeaders(std::vector<uint8_t>& tim, const TimHeader& stored, const TimHeader& edited);

struct EditResult {
  WriteBackResult writeBack;
  uint64_t oldValue = 0;  // the CLUT entry or field before the edit
  uint64_t newValue = 0;  // and after
  std::string note;       // a problem after the write, such as a presave file left behind
  // Set when the edit changes no byte of the find (the colour or value is
  // the one it holds already): nothing was written, no backup was made.
  bool unchanged = false;
};

// Any change of the find's bytes: `edit` gets the find copied out (gaps
// left out) and opened, changes the bytes, and may set `unchanged` to skip
// the write. Goes the way of every edit: presave file, write-back, delete.
using FindEdit = std::function<Status(std::vector<uint8_t>& tim, const Entry& opened, EditResult&)>;
Result<EditResult> EditFind(const EditTarget& target, const FindEdit& edit);

// CLUT colour edit: entry `index` of CLUT `clut` (both from 0 here; messages
// count CLUTs from 1, as the CLUT selector does) becomes the colour reduced
// to 5 bits per channel.
Result<EditResult> EditClutColour(const EditTarget& target, uint64_t clut, uint64_t index,
                                  uint8_t red, uint8_t green, uint8_t blue);

// Header field edit: the field named by its "Block" text takes `value`.
// An edited header the opening rejects is refused by the write-back and
// leaves the container as it was.
Result<EditResult> EditHeaderField(const EditTarget& target, std::string_view block, int64_t value);

}  // namespace zp
