// The multipole comparison test mode: its prompts, its counter and the
// record file.
#include "green/testmode.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "auxil/message.h"
#include "green/mpole.h"

namespace {

// The threshold prompt's answer and the evaluation counter.
bool testPrompted = false;
int testThreshold = 0;
// Counts skipped evaluations too, so the first column of a record gives the evaluation's position
// among all of them.
int testCounter = 0;

// The record file and its level of detail.
FILE *reldev = nullptr;
int compareLevel = 0;

// The test record file, created in the working directory; never written
// through a symbolic link.
FILE *createReldev()
{
    const char *name = "reldev";
    // O_TRUNC discards the records of an earlier run; O_NOFOLLOW makes the open fail when the name
    // itself is a symbolic link.
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
    FILE *fp = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!fp) {
        sayError("Can't open \"%s\" with mode \"%s\" (%s)", name, "w", strerror(errno));
        exitRun();
    }
    return fp;
}

void openComparison()
{
    fputs("Do you want terse or extended comparison between traditional- & multipole-method?\n"
          "0 = only relative deviation and distance ratio\n"
          "1 = also results of  trad. and mp. method\n"
          "2 = also pie-centers\nYour choice:",
          stdout);
    // The prompt ends without a newline, so it could stay in the buffer while scanf waits.
    fflush(stdout);
    if (scanf("%d", &compareLevel) != 1) compareLevel = 0;
    reldev = createReldev();
    // The parameter file is optional: if it can't be opened, the record starts with the column
    // header. Its text is copied unchanged.
    if (FILE *parameters = fopen("u.p", "r")) {
        fputs("# Parameter file u.p:\n# ===================\n", reldev);
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, parameters)) > 0) fwrite(buffer, 1, got, reldev);
        fclose(parameters);
    }
    fputs("# Relative deviation of multipole method from existing one.\n"
          "# Format of data:  (1) counter  (2) relative deviation\n"
          "#                  (3) smallest distance/(sum radii) from image group\n",
          reldev);
    if (compareLevel > 0) fputs("#                  (4) trad. result, (5) mp result\n", reldev);
    if (compareLevel > 1) fputs("#                  (6,7,8) c-center, (9,10,11) o-center\n", reldev);
}

}  // namespace

bool multipoleTestSkips()
{
    if (!testPrompted) {
        testPrompted = true;
        fputs("Enter threshold value for counter ", stdout);
        fflush(stdout);
        if (scanf("%d", &testThreshold) != 1) testThreshold = 0;
        testCounter = 0;
    }
    // Counted before the comparison: with a threshold of 3, evaluations 1 and 2 are skipped and
    // the third is computed; 0 or 1 skips none.
    testCounter++;
    return testCounter < testThreshold;
}

void multipoleTestRecord(greenWorker_t &w, const greenElement_t *e1, const greenElement_t *e2, double value)
{
    // The null pointer also marks that the level has not been asked for, so question and header
    // come once, before the first record.
    if (!reldev) openComparison();
    double mp, smallestRatio;
    // A pair that greenMpole declines leaves no line, so the counters in the file can have gaps.
    if (!greenMpole(w, e1, e2, &mp, &smallestRatio)) return;
    fprintf(reldev, "%5d %10.5e %10.5e", testCounter, std::fabs(mp / value - 1), smallestRatio);
    if (compareLevel > 0) fprintf(reldev, " %10.5e %10.5e", value, mp);
    if (compareLevel > 1)
        fprintf(reldev, " %10.5e %10.5e %10.5e   %10.5e %10.5e %10.5e", e2->point.x, e2->point.y, e2->point.z,
                e1->point.x, e1->point.y, e1->point.z);
    fputc('\n', reldev);
    // Flushed after each line so that the records so far survive a run that stops early.
    fflush(reldev);
}
