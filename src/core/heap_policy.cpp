#include "core/heap_policy.h"

#include <malloc.h>

namespace zp {

namespace {

// The largest block that stays on the heap: above the two images of the
// largest TIM (4096 x 1024 pixels, 16 MiB each); glibc accepts at most
// 32 MiB here on 64-bit systems.
constexpr int kHeapBlockLimit = 32 << 20;
// Freed memory at the top of the heap kept for reuse: a few pictures.
constexpr int kKeptHeap = 128 << 20;

}  // namespace

void KeepPictureMemory() {
  mallopt(M_MMAP_THRESHOLD, kHeapBlockLimit);
  mallopt(M_TRIM_THRESHOLD, kKeptHeap);
}

}  // namespace zp
