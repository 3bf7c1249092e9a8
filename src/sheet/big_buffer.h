// Large text buffers: the file read in, a drawing, a composed sheet.
//
// A render of a large sheet touches tens of megabytes once each, and on a
// virtual machine every 4 KiB page touched for the first time costs a
// trap. Buffers reserved here ask the kernel for 2 MiB pages where it
// grants them on request (transparent huge pages in "madvise" mode, the
// usual default), which makes first touches about 500 times rarer. Only
// capacity that is written is ever resident, so reserving a generous bound
// costs address space, not memory.

#pragma once
#include <cstddef>
#include <string>

namespace vexo::sheet {

// Reserves at least `bytes` of capacity in `buffer` (never shrinks it) and,
// for buffers of a few megabytes and more, asks for huge pages over the
// reserved range. A refusal by the kernel changes nothing but speed.
void reserve_big(std::string& buffer, size_t bytes);

// Prepares the allocator for a one-shot command about to build `bytes` of
// small records (a model of a large file): that much heap is set aside at
// once with the huge-page hint, and freed heap is kept for reuse instead of
// being returned and faulted in again. Only for short-lived processes; does
// nothing under the sanitizers or off glibc.
void prepare_heap_for(size_t bytes);

// Hands the heap's free pages back to the system. Between building a large
// model and drawing it, what the build let go (its trees, grown vectors,
// the net tracing's tables) would otherwise stay resident under the drawing.
// Does nothing under the sanitizers or off glibc.
void release_free_heap();

}  // namespace vexo::sheet
