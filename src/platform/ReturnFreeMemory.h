#pragma once

// Hands the heap's free pages back to the system. The C library keeps what was freed for the next
// allocation; after a large part of the program has ended (the browser engine's profile), nothing
// is coming back soon. Header-only: the browser module uses it too.

#if defined(__GLIBC__)
#include <malloc.h>
#endif

inline void ReturnFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
