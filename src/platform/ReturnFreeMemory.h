#pragma once

// The heap and the system. Header-only: the browser module and its host use it too.

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Hands the heap's free pages back to the system. The C library keeps what was freed for the next
// allocation; after a large part of the program has ended (the browser engine's profile), nothing
// is coming back soon.
inline void ReturnFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// For a process that runs for days and now and then holds a page or a list of megabytes. By default
// the C library raises its bar for mapping a block of its own to the largest block freed so far, so
// after the first large page every later one is carved from the heap and its memory stays with the
// process when freed. A fixed bar keeps large blocks mapped apart: freed, they go back at once.
inline void KeepLargeBlocksApart()
{
#if defined(__GLIBC__)
    constexpr int kLargeBlockBytes = 256 * 1024;
    mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
#endif
}
