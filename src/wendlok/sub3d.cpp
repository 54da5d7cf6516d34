// The strip driver: the scan calls it at every strip boundary and
// sub-stop. At the right end of a strip the mesh that has come to lie
// left of the strip is refined, the previous strip is subtracted and the
// previous pair of strips added (once two strips lie behind), and the
// strips shift by one window. Sub-stops only make the scan cut its tiles
// every subWidth units inside a strip.
#include <algorithm>

#include "auxil/message.h"
#include "wendlok/refine.h"
#include "wendlok/run.h"
#include "wendlok/scan.h"
#include "wendlok/strip.h"
#include "wendlok/sub3d.h"

namespace {

int subStop = 0;      // sub-stops passed in this strip; 0: the next stop is its right end
int lastSubStop = 0;  // x of the last sub-stop returned
int stripCount = 0;   // strip ends passed since the first edge

// The first stop inside the current strip: a sub-stop when there is room
// for one, else the strip's right end.
int firstStopOfStrip()
{
    if (numSub > 1 && (long long)stripLeft + subWidth < stripRight) {
        subStop = 1;
        lastSubStop = stripLeft + subWidth;
        return lastSubStop;
    }
    subStop = 0;
    return stripRight;
}

int nextSubStop()
{
    subStop++;
    if (subStop < numSub && (long long)lastSubStop + subWidth < stripRight) {
        lastSubStop += subWidth;
        return lastSubStop;
    }
    subStop = 0;
    return stripRight;
}

}  // namespace

int sub3dFirstStrip()
{
    ASSERT(thisX < 2147483647);
    stripCount = 0;
    int stop = firstStopOfStrip();
    while (thisX >= stop) {
        stop = sub3dNextStrip();
        stripCount = 0;
    }
    return std::min(stop, bbxr);
}

int sub3dNextStrip()
{
    if (subStop != 0) return nextSubStop();

    refine();
    stripCount++;
    if (stripCount > 2) {
        computeConductance(PASS_SUBTRACT);
        computeConductance(PASS_ADD);
    }
    stripLeft = stripRight;
    stripRight = (int)std::min<long long>((long long)stripRight + windowWidth, bbxr);
    stripShift(stripLeft, stripRight);
    if (stripLeft >= bbxr) return INF;
    return firstStopOfStrip();
}

void sub3dEnd()
{
    refine();
    computeConductance(PASS_ADD);
    stripsEnd();
}
