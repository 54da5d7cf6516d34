// Accounted memory, string helpers, file opening and timers.
//
// Every module except the database layer allocates through memAlloc with
// its own source file and line and gives the allocated size back to
// memFree, so that the peak heap use can be reported and, with MEMPROF set,
// a profile of every allocation site written. The allocation functions may
// be called on several threads at once (the Green's values of a pass); the
// rest of this module belongs to the main thread. mprintf formats into one
// static buffer (valid until the next call); fileOpen ends the run when a
// file cannot be opened, when a device or directory stands where a file
// is meant, and when a file to be written is a symbolic link. The named timers measure user, system and real
// time in clock ticks and are off until clockInit.
#pragma once
#include <cstddef>
#include <cstdio>

void *memAlloc(size_t size, const char *file, int line);
void *memRealloc(void *p, size_t size, size_t oldSize, const char *file, int line);
void memFree(void *p, size_t size, const char *file, int line);
double memPeakMbyte();
// Writes out what the memory profile holds so far; a profile that cannot
// be written ends the run (status 1), as does a failed write of it at any
// allocation.
void memFlushProfile();
unsigned memCurrentBytes();  // accounted bytes now in use

#define NEW(type, n) ((type *)memAlloc(sizeof(type) * (n), __FILE__, __LINE__))
#define DISPOSE(p, size) memFree((p), (size), __FILE__, __LINE__)

// The counts of a store of records: handed out, given back, and the most
// held at any time.
struct StoreCount {
    int allocated, freed, maxInCore;
};

inline void countAllocation(StoreCount *c)
{
    c->allocated++;
    if (c->allocated - c->freed > c->maxInCore) c->maxInCore = c->allocated - c->freed;
}

inline void countRelease(StoreCount *c) { c->freed++; }

char *strsave(const char *s);
char *mprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
FILE *fileOpen(const char *path, const char *mode);

void clockInit();
void clockStart(const char *name);
void clockStop(const char *name);

// A timer used often, made as `ClockHandle timer = {"name"};`: its name
// is looked up in the table once, at the first start, instead of on every
// start and stop.
struct ClockHandle {
    const char *name;
    int table = -1;  // the table the index belongs to
    int index = -1;  // -1: not timed
};
void clockStart(ClockHandle *handle);
void clockStop(ClockHandle *handle);
void clockPrintAll(FILE *stream);
void clockPrintTotal(FILE *stream);
void clockFormat(FILE *stream, long ticks);
// The time of `ticks` in the table form (two decimals) or the total form (one).
void clockFormatTicks(FILE *stream, long ticks, bool table);
