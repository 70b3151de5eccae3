// The emulator's textures in the window: "&Locate Emulator Dumps..." finds
// the finds of the lists that an emulator's dumped textures come from and
// lists them; "Save &Texture Pack..." writes every find of the lists as the
// replacement files the emulator loads. Both run off the window's thread,
// with progress and Stop; the work is the scan library's.
#pragma once

namespace zp::app {

struct MainState;

void LocateDumpsCommand(MainState& s);
void SaveTexturePackCommand(MainState& s);

}  // namespace zp::app
