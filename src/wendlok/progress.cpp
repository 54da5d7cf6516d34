// Progress of the sweep on a terminal.
#include "wendlok/progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "wendlok/run.h"
#include "wendlok/sub3d.h"

namespace {

using Clock = std::chrono::steady_clock;

const Clock::time_point startTime = Clock::now();
const int LINE_WIDTH = 72;

int terminal = -1;  // stderr is a terminal: 1, not: 0, not yet asked: -1
int stripsDone = 0;
bool shown = false;
Clock::time_point lastShown;

bool onTerminal()
{
    if (terminal < 0) terminal = isatty(STDERR_FILENO) ? 1 : 0;
    return terminal == 1;
}

} // namespace

void progressStrip(int x)
{
    stripsDone++;
    if (!onTerminal()) return;
    Clock::time_point now = Clock::now();
    if (shown && now - lastShown < std::chrono::milliseconds(100) && x < bbxr) return;
    double width = std::max(1.0, (double)bbxr - bbxl);
    double share = std::min(1.0, std::max(0.0, (x - (double)bbxl) / width));
    long strips = std::max(1L, (long)((width + windowWidth - 1) / windowWidth));
    long seconds = (long)std::chrono::duration_cast<std::chrono::seconds>(now - startTime).count();
    fprintf(stderr, "\r%-*.*s", LINE_WIDTH, LINE_WIDTH,
            (std::to_string((int)(100 * share)) + "% of the cell width, strip " + std::to_string(stripsDone) +
             " of " + std::to_string(strips) + ", " + std::to_string(seconds / 60) + ":" +
             (seconds % 60 < 10 ? "0" : "") + std::to_string(seconds % 60) + " elapsed")
                .c_str());
    fflush(stderr);
    shown = true;
    lastShown = now;
}

void progressEnd()
{
    if (!shown) return;
    fprintf(stderr, "\r%*s\r", LINE_WIDTH, "");
    fflush(stderr);
    shown = false;
}
