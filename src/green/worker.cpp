// The module's workers, one per evaluating thread, and their counters
// added up.
#include "green/worker.h"

#include <cstring>

#include "auxil/memory.h"

namespace {

greenWorker_t **workers = nullptr;
int workerCount = 0;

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
            workers[i] = NEW(greenWorker_t, 1);
            *workers[i] = greenWorkerFor(&greenSettings());
        }
        workerCount = index + 1;
    }
    return workers[index];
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
