// Named CPU timers: user, system and real time in clock ticks.
#include <cstdint>
#include <cstring>
#include <sys/times.h>
#include <time.h>
#include <unistd.h>

#include "auxil/memory.h"

namespace {

struct Timer {
    char *name;
    int32_t real, user, sys;
    int running;
};

const int MAX_TIMERS = 1000;
Timer timers[MAX_TIMERS];
int timerCount = 0;
int tableNumber = 0;  // counts the clockInit calls: handles of an older table are found again
int enabled = 0;      // 0 off, 1 on, 2 while the table is printed
long ticksPerSecond = 100;

struct Reading {
    uint32_t real, user, sys;
};

// The process-times readings. Timers run around calls of a microsecond,
// so the system call is made at most once per clock tick of real time and
// the reading reused in between: no reading can move by a tick meanwhile
// for more than one tick, and the sums keep the resolution of the ticks.
Reading now()
{
    static Reading cached;
    static long long cachedAt = -1;  // nanoseconds of the monotonic clock
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    long long ns = ts.tv_sec * 1000000000LL + ts.tv_nsec;
    if (cachedAt >= 0 && ns - cachedAt < 1000000000LL / ticksPerSecond) return cached;
    struct tms t;
    clock_t real = times(&t);
    cached = {(uint32_t)real, (uint32_t)t.tms_utime, (uint32_t)t.tms_stime};
    cachedAt = ns;
    return cached;
}

// Adds (sign +1) or subtracts (sign -1) the readings, modulo 2^32.
void accumulate(Timer *timer, int sign)
{
    Reading r = now();
    timer->real = (int32_t)((uint32_t)timer->real + (uint32_t)sign * r.real);
    timer->user = (int32_t)((uint32_t)timer->user + (uint32_t)sign * r.user);
    timer->sys = (int32_t)((uint32_t)timer->sys + (uint32_t)sign * r.sys);
}

Timer *findTimer(const char *name)
{
    for (int i = 0; i < timerCount; i++)
        if (strcmp(timers[i].name, name) == 0) return &timers[i];
    return nullptr;
}

// The timer of the name, appended on first use while the table has room.
Timer *findOrAddTimer(const char *name)
{
    Timer *t = findTimer(name);
    if (t || timerCount >= MAX_TIMERS) return t;
    t = &timers[timerCount++];
    t->name = strsave(name);
    t->real = t->user = t->sys = 0;
    t->running = 0;
    return t;
}

// The handle's timer in the current table, looked up by name only the
// first time; null when the name is not (or cannot be) timed.
Timer *handleTimer(ClockHandle *handle, bool create)
{
    if (handle->table == tableNumber) return handle->index < 0 ? nullptr : &timers[handle->index];
    Timer *t = create ? findOrAddTimer(handle->name) : findTimer(handle->name);
    if (!t && !create) return nullptr;  // a later start may still make it
    handle->table = tableNumber;
    handle->index = t ? (int)(t - timers) : -1;
    return t;
}

void start(Timer *t)
{
    t->running++;
    accumulate(t, -1);
}

void stop(Timer *t)
{
    t->running--;
    accumulate(t, +1);
}

void printShare(FILE *stream, const Timer *t)
{
    long cpu = (long)t->user + t->sys;
    if (cpu != 0 && t->real > cpu)
        fprintf(stream, "%6.1f%%\n", cpu * 100.0 / t->real);
    else
        fprintf(stream, " 100%%\n");
}

}  // namespace

void clockInit()
{
    for (int i = 0; i < timerCount; i++) memFree(timers[i].name, strlen(timers[i].name) + 1, __FILE__, __LINE__);
    timerCount = 0;
    tableNumber++;
    enabled = 1;
    ticksPerSecond = sysconf(_SC_CLK_TCK);
    clockStart("total time");
}

void clockStart(const char *name)
{
    if (!enabled) return;
    if (Timer *t = findOrAddTimer(name)) start(t);
}

void clockStop(const char *name)
{
    if (!enabled) return;
    if (Timer *t = findTimer(name)) stop(t);
}

void clockStart(ClockHandle *handle)
{
    if (!enabled) return;
    if (Timer *t = handleTimer(handle, true)) start(t);
}

void clockStop(ClockHandle *handle)
{
    if (!enabled) return;
    if (Timer *t = handleTimer(handle, false)) stop(t);
}

void clockFormat(FILE *stream, long ticks) { clockFormatTicks(stream, ticks, enabled > 1); }

void clockFormatTicks(FILE *stream, long ticks, bool table)
{
    const long T = ticksPerSecond;
    bool hours = false, minutes = false;
    if (ticks >= 3600 * T) {
        fprintf(stream, "%3ld:", ticks / (3600 * T));
        ticks %= 3600 * T;
        hours = true;
    } else {
        fputs("    ", stream);
    }
    if (ticks >= 60 * T || hours) {
        long m = ticks / (60 * T);
        fprintf(stream, hours && m <= 9 ? "0%ld:" : "%2ld:", m);
        ticks %= 60 * T;
        minutes = true;
    } else {
        fputs("   ", stream);
    }
    double s = (double)ticks / T;
    if ((hours || minutes) && s + 0.05 < 10)
        fprintf(stream, table ? "0%4.2f" : "0%3.1f", s);
    else
        fprintf(stream, table ? "%5.2f" : "%4.1f", s);
}

void clockPrintAll(FILE *stream)
{
    fprintf(stream, "\n%-22s%12s%12s%11s\n", "procedure", "real", "user", "sys");
    enabled++;
    for (int i = 0; i < timerCount; i++) {
        const Timer *t = &timers[i];
        if (t->running != 0 || t->name[0] == '_') continue;
        fprintf(stream, "%-22s", t->name);
        clockFormat(stream, t->real);
        clockFormat(stream, t->user);
        clockFormat(stream, t->sys);
        printShare(stream, t);
    }
    fputc('\n', stream);
    enabled--;
    fflush(stream);
}

void clockPrintTotal(FILE *stream)
{
    if (timerCount == 0) return;
    clockStop("total time");
    const Timer *t = &timers[0];
    fputs("\tuser time          : ", stream);
    clockFormat(stream, t->user);
    fputs("\n\tsystem time        : ", stream);
    clockFormat(stream, t->sys);
    fputs("\n\treal time          : ", stream);
    clockFormat(stream, t->real);
    printShare(stream, t);
    fputc('\n', stream);
    fflush(stream);
    clockStart("total time");
}
