// Progress of the sweep on a terminal.
#include "wendlok/progress.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <unistd.h>

namespace {

const int MOST_WIDTH = 79;  // stays on one line of an 80-column terminal
const double SUBTRACT_SHARE = 1.0 / 3;  // of a strip end's work; the add pass the rest
const double LEAST_TIMED = 1.0;  // seconds of passes before the time left is shown

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Negative times count as 0 and fractions are cut off, so 67.9 gives "1:07" and 3725 gives
// "1:02:05".
std::string clockText(double seconds)
{
    long s = (long)std::max(0.0, seconds);
    char text[32];
    if (s >= 3600)
        snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

bool inPass(const progress_t &p) { return p.passRows > 0; }

double passWeight(const progress_t &p) { return p.adding ? 1 - SUBTRACT_SHARE : SUBTRACT_SHARE; }

// The inPass test also keeps a pass of 0 rows from dividing by zero.
double passFraction(const progress_t &p) { return inPass(p) ? (double)p.rowsDone / p.passRows : 0; }

// Seconds left of the level's sweep, or -1 before there is a base for it.
double timeLeft(const progress_t &p, double now)
{
    // With 10 strips, 3 done and 3 strip ends before the current one, a finished subtract pass and
    // a half-done add pass give endsDone = 3 + 1/3 + 1/3. If 22 s were spent, that is 6 s per
    // strip end; 7 - 2/3 ends remain, so 38 s are left.
    const double r = passFraction(p), inPassSoFar = inPass(p) ? now - p.passStart : 0;
    const double spent = p.passTime + inPassSoFar;
    const double endsDone = p.stripEndsDone + (inPass(p) ? passWeight(p) * r : 0);
    if (spent < LEAST_TIMED || endsDone <= 0) return -1;
    // The part of the current strip end already done, counted from the mark that progressStrip
    // sets.
    const double currentEnd = p.stripEndsDone - p.endsAtStrip + (inPass(p) ? passWeight(p) * r : 0);
    const double endsLeft = std::max(0.0, (double)(p.strips - p.stripsDone) - currentEnd);
    double left = spent / endsDone * endsLeft;
    // A pass a quarter done after 3 s needs 9 s more at its own rate, whatever the average says; r
    // > 0 guards the division.
    if (r > 0) left = std::max(left, inPassSoFar * (1 - r) / r);
    return left;
}

std::string lineText(const progress_t &p, double now)
{
    const std::string percent = std::to_string((int)(100 * p.share)) + "%";
    std::string text = p.levels > 1 ? "level " + std::to_string(p.level) + " of " + std::to_string(p.levels) + ": " +
                                          percent
                                    : percent + " of the cell width";
    // During a pass the strip under way is counted too; the minimum keeps the number from
    // exceeding the total.
    const long strip = std::min(p.strips, p.stripsDone + (inPass(p) ? 1 : 0));
    text += ", strip " + std::to_string(strip) + " of " + std::to_string(p.strips);
    if (inPass(p)) text += ", rows " + std::to_string(p.rowsDone) + "/" + std::to_string(p.passRows);
    text += ", " + clockText(now - p.start) + " elapsed";
    const double left = timeLeft(p, now);
    // A negative value means no estimate yet. The added half second makes clockText, which
    // truncates, round to the nearest second.
    if (left >= 0) text += ", " + clockText(left + 0.5) + " left";
    return text.substr(0, MOST_WIDTH);
}

void show(progress_t &p, double now)
{
    const std::string text = lineText(p, now);
    // The width never shrinks, so the padding overwrites what a longer earlier line left behind.
    p.width = std::max(p.width, (int)text.size());
    fprintf(p.out, "\r%-*s", p.width, text.c_str());
    fflush(p.out);
    p.shown = true;
    p.lastShown = now;
}

// Shows the line when the interval has passed (always with `force`).
void update(progress_t &p, bool force)
{
    if (!p.out) return;
    const double now = p.now();
    if (p.shown && !force && now - p.lastShown < p.interval) return;
    show(p, now);
}

} // namespace

progress_t progressOnTerminal()
{
    progress_t p;
    // Otherwise `out` stays null and update returns before it reads the clock.
    if (isatty(STDERR_FILENO)) p.out = stderr;
    p.now = steadySeconds;
    p.start = p.now();
    return p;
}

void progressSweep(progress_t &p, int level, int levels, long strips)
{
    p.level = level;
    p.levels = levels;
    p.strips = std::max(1L, strips);
    p.stripsDone = 0;
    p.share = 0;
    p.passRows = p.rowsDone = 0;
    // The estimate starts afresh with each level, while `start` is kept, so the elapsed time
    // covers the whole run.
    p.passTime = p.stripEndsDone = p.endsAtStrip = 0;
}

void progressStrip(progress_t &p, double share)
{
    p.stripsDone++;
    p.share = std::min(1.0, std::max(0.0, share));
    p.endsAtStrip = p.stripEndsDone;
    // The line for the full width is forced out even if the interval has not passed.
    update(p, p.share >= 1);
}

void progressPass(progress_t &p, bool adding, int rows)
{
    p.adding = adding;
    p.passRows = std::max(0, rows);
    p.rowsDone = 0;
    p.valuesUnchecked = 0;
    // A default-made record has an empty `now`, and calling an empty std::function throws.
    if (p.now) p.passStart = p.now();
}

void progressCheck(progress_t &p) { update(p, false); }

void progressPassEnd(progress_t &p)
{
    if (!inPass(p)) return;
    if (p.now) p.passTime += p.now() - p.passStart;
    // The two weights add up to 1, so a subtract and an add pass together complete one strip end.
    p.stripEndsDone += passWeight(p);
    p.passRows = p.rowsDone = 0;
}

void progressEnd(progress_t &p)
{
    if (!p.shown || !p.out) return;
    fprintf(p.out, "\r%*s\r", p.width, "");
    fflush(p.out);
    // The next update then writes at once, without waiting for the interval.
    p.shown = false;
}
