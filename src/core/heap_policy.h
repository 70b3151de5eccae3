// How the program's heap treats the big blocks of a picture.
#pragma once

namespace zp {

// Every open and render of a find allocates a few blocks of megabytes (the
// find's bytes, its pixels, the two images) and frees the previous ones. By
// default glibc maps each such block anew and hands its pages back when it
// is freed, so every open pays a page fault and a page clearing per 4 KiB,
// which costs more than decoding the picture. Called once at program start:
// blocks up to the largest picture come from the heap, and freed heap
// memory (up to a few pictures' worth) stays with the process for the next
// picture instead of being handed back.
void KeepPictureMemory();

}  // namespace zp
