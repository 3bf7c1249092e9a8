// reserve_big: std::string capacity with a huge-page hint on Linux.

#include "sheet/big_buffer.h"

#include <cstdint>

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define VEXO_OWN_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define VEXO_OWN_MALLOC 0
#endif
#endif
#if !defined(VEXO_OWN_MALLOC) && defined(__GLIBC__)
#define VEXO_OWN_MALLOC 1
#elif !defined(VEXO_OWN_MALLOC)
#define VEXO_OWN_MALLOC 0
#endif

namespace vexo::sheet {

namespace {

// Below this a buffer spans too few huge pages to be worth a system call.
constexpr size_t kHugeHintMin = size_t{4} << 20;
constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

void advise_huge_pages(char* data, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only whole huge pages inside the buffer: the advice applies to the
  // mapping, and its neighbours belong to other allocations.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace

void prepare_heap_for(size_t bytes) {
#if VEXO_OWN_MALLOC && defined(M_MMAP_THRESHOLD)
  if (bytes < kHugeHintMin) return;
  constexpr size_t kMost = size_t{1} << 30;
  bytes = bytes < kMost ? bytes : kMost;
  // The block comes from the heap, not its own mapping, so that freeing it
  // leaves the advised range at the heap's top for the records that follow.
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kMost));
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMost));
  if (void* block = std::malloc(bytes)) {
    advise_huge_pages(static_cast<char*>(block), bytes);
    std::free(block);
  }
  // Blocks this large (whole texts and drawings) get mappings of their own
  // again, which reserve_big advises.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#else
  (void)bytes;
#endif
}

void release_free_heap() {
#if VEXO_OWN_MALLOC
  malloc_trim(0);
#endif
}

void reserve_big(std::string& buffer, size_t bytes) {
  if (bytes <= buffer.capacity()) return;
  buffer.reserve(bytes);
  if (bytes >= kHugeHintMin) advise_huge_pages(buffer.data(), buffer.capacity());
}

}  // namespace vexo::sheet
