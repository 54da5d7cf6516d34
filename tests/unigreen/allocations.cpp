// Replaces the global operator new of this test program with one that counts.
#include "unigreen/allocations.h"

#include <cstdlib>
#include <new>

long allocations = 0;

void *operator new(size_t size)
{
    allocations++;
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
