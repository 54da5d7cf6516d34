// The module's workers, one per evaluating thread, and their counters
// added up.
#include "green/worker.h"

#include <cstdint>
#include <cstring>

#include "auxil/memory.h"

namespace {

greenWorker_t **workers = nullptr;
int workerCount = 0;
const greenSettings_t *boundSettings = nullptr;  // what the module's workers evaluate with

const size_t CACHE_LINE = 64;

// A worker on cache lines of its own: were the counters of two threads'
// workers on one line, every count would move that line from core to core
// (which cost a third more CPU time with two threads). Kept for the run.
greenWorker_t *newWorker()
{
    const size_t size = (sizeof(greenWorker_t) + CACHE_LINE - 1) / CACHE_LINE * CACHE_LINE;
    char *raw = (char *)memAlloc(size + CACHE_LINE, __FILE__, __LINE__);
    return (greenWorker_t *)(raw + (CACHE_LINE - (uintptr_t)raw % CACHE_LINE) % CACHE_LINE);
}

}  // namespace

greenWorker_t greenWorkerFor(const greenSettings_t *settings)
{
    greenWorker_t w;
    memset(&w, 0, sizeof w);
    w.settings = settings;
    return w;
}

greenWorker_t *greenWorker(int index)
{
    if (index >= workerCount) {
        workers = (greenWorker_t **)memRealloc(workers, (index + 1) * sizeof(greenWorker_t *),
                                               workerCount * sizeof(greenWorker_t *), __FILE__, __LINE__);
        for (int i = workerCount; i <= index; i++) {
            workers[i] = newWorker();
            *workers[i] = greenWorkerFor(boundSettings);
        }
        workerCount = index + 1;
    }
    return workers[index];
}

void greenBindWorkers(const greenSettings_t *settings)
{
    boundSettings = settings;
    for (int i = 0; i < workerCount; i++) workers[i]->settings = settings;
}

greenStatistics_t greenStatisticsTotal()
{
    greenStatistics_t t = {};
    for (int i = 0; i < workerCount; i++) {
        const greenStatistics_t &s = workers[i]->statistics;
        t.pointGreens += s.pointGreens;
        t.collocationGreens += s.collocationGreens;
        t.galerkinGreens += s.galerkinGreens;
        t.imagesEvaluated += s.imagesEvaluated;
        t.imagegroupsEvaluated += s.imagegroupsEvaluated;
        t.mpImages += s.mpImages;
        t.mpImagesTraditional += s.mpImagesTraditional;
    }
    return t;
}

void printGreenStatistics(FILE *stream) { writeGreenStatistics(stream, greenStatisticsTotal()); }

int greenPointEvaluations()
{
    int n = 0;
    for (int i = 0; i < workerCount; i++) n += workers[i]->pointEvaluations;
    return n;
}

int greenTruncatedEvaluations()
{
    int n = 0;
    for (int i = 0; i < workerCount; i++) n += workers[i]->truncatedEvaluations;
    return n;
}

void greenResetEvaluationCounts()
{
    for (int i = 0; i < workerCount; i++) workers[i]->pointEvaluations = workers[i]->truncatedEvaluations = 0;
}
