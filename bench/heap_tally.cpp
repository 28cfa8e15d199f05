/*
 * Replaces malloc and its kin with versions that pass each request on to glibc and keep running
 * totals in one Tally. counted() adds a block once it exists, raising the peak when needed;
 * uncount() takes it out again before it is freed. The functions in moxbench::heap read the
 * totals.
 */
#include "heap_tally.h"

#include <malloc.h>

#include <cerrno>
#include <cstddef>

// glibc's own allocator, under the names it exports for programs that stand
// in for malloc.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void __libc_free(void* pointer);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

// One thread only: the program starts none.
struct Tally {
  long long live = 0;
  long long peak = 0;
  long long allocations = 0;
};

// Constant-initialised, so allocations made by static constructors before main find it ready.
Tally tally;

void* counted(void* pointer) {
  if (pointer != nullptr) {
    tally.live += static_cast<long long>(malloc_usable_size(pointer));
    if (tally.live > tally.peak)
      tally.peak = tally.live;
    ++tally.allocations;
  }
  return pointer;
}

void uncount(void* pointer) {
  // Must run while the block is still allocated: the usable size of a freed block can't be asked
  // for.
  if (pointer != nullptr)
    tally.live -= static_cast<long long>(malloc_usable_size(pointer));
}

} // namespace

extern "C" {
void* malloc(size_t size) { return counted(__libc_malloc(size)); }
void* calloc(size_t count, size_t size) { return counted(__libc_calloc(count, size)); }
void* realloc(void* pointer, size_t size) {
  // Taken out first, as glibc may have released the old block by the time it returns.
  uncount(pointer);
  void* moved = __libc_realloc(pointer, size);
  if (moved == nullptr && pointer != nullptr && size != 0) {
    tally.live += static_cast<long long>(malloc_usable_size(pointer)); // left where it was
    return nullptr;
  }
  --tally.allocations; // a resize, not a new block
  return counted(moved);
}
void free(void* pointer) {
  uncount(pointer);
  __libc_free(pointer);
}
void* memalign(size_t alignment, size_t size) { return counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(size_t alignment, size_t size) {
  return counted(__libc_memalign(alignment, size));
}
int posix_memalign(void** out, size_t alignment, size_t size) {
  void* pointer = counted(__libc_memalign(alignment, size));
  // The failure is the return value, as POSIX wants, and *out stays untouched.
  if (pointer == nullptr)
    return ENOMEM;
  *out = pointer;
  return 0;
}
}

namespace moxbench::heap {

long long live() { return tally.live; }
long long peak() { return tally.peak; }
void resetPeak() { tally.peak = tally.live; }
long long allocations() { return tally.allocations; }

} // namespace moxbench::heap
