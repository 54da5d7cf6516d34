// The Green's values of a pass on several threads: chunks of rows taken in
// turn by the threads, handed on in order by the calling thread.
#include "wendlok/parallel.h"

#include <algorithm>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "green/green.h"

namespace {

const int CHUNK_VALUES = 2048; // values of a chunk at least (it ends with a row)
// Complete chunks per thread that may wait to be handed on: enough for the
// workers to go on while the calling thread spends a while in the Schur
// solver with the rows handed on (a block of rows of a dense pass).
const int AHEAD = 256;

struct chunk_t {
    int from, to;  // rows
    int values;
};

struct slot_t {
    float *values;
    int room;
    greenMessages_t messages;
    bool done;  // holds a complete chunk not yet handed on
};

// What the threads share. Made once and never destroyed, so that the
// process may end while the workers wait.
struct pool_t {
    std::mutex lock;
    std::condition_variable work;      // a chunk can be taken
    std::condition_variable finished;  // a chunk is complete
    int workers = 0;                   // threads started besides the calling one
    const valueJob_t *job = nullptr;   // the job in progress
    chunk_t *chunks = nullptr;
    int chunkCount = 0, chunkRoom = 0;
    slot_t *slots = nullptr;  // chunk c goes to slot c % slotCount
    int slotCount = 0;
    int next = 0;    // the first chunk not taken
    int handed = 0;  // chunks handed on
    int busy = 0;    // threads evaluating a chunk
};

pool_t *pool = nullptr;
thread_local bool evaluatingHere = false;  // this thread evaluates a chunk

bool takeable(const pool_t &p) { return p.job && p.next < p.chunkCount && p.next < p.handed + p.slotCount; }

void evaluateChunk(greenWorker_t &w, int c)
{
    const valueJob_t &job = *pool->job;
    const chunk_t &chunk = pool->chunks[c];
    slot_t &slot = pool->slots[c % pool->slotCount];
    clearMessages(slot.messages);
    w.deferred = &slot.messages;
    int k = 0;
    for (int r = chunk.from; r < chunk.to; r++)
        for (int col = 0; col <= job.cols[r]; col++, k++) {
            if (!job.wanted(job.context, r, col)) continue;
            w.value = k;
            slot.values[k] = (float)greenValue(w, &job.elements[r], &job.elements[r + col]);
        }
    w.deferred = nullptr;
}

// Takes the next chunk (the lock held) and evaluates it without the lock.
void evaluateNext(greenWorker_t &w, std::unique_lock<std::mutex> &hold)
{
    const int c = pool->next++;
    pool->busy++;
    hold.unlock();
    evaluatingHere = true;
    evaluateChunk(w, c);
    evaluatingHere = false;
    hold.lock();
    pool->busy--;
    pool->slots[c % pool->slotCount].done = true;
    pool->finished.notify_all();  // the calling thread, or an exit that waits
}

void workerLoop(greenWorker_t *w)
{
    std::unique_lock<std::mutex> hold(pool->lock);
    for (;;) {
        pool->work.wait(hold, [] { return takeable(*pool); });
        evaluateNext(*w, hold);
    }
}

template <class T>
void reserve(T *&array, int &room, int needed)
{
    if (needed <= room) return;
    int grown = std::max(needed, 2 * room);
    array = (T *)memRealloc(array, grown * sizeof(T), room * sizeof(T), __FILE__, __LINE__);
    room = grown;
}

// Cuts the rows into chunks; returns the most values of one.
int cutChunks(const valueJob_t &job)
{
    pool->chunkCount = 0;
    int from = 0, values = 0, most = 0;
    for (int r = 0; r < job.rows; r++) {
        values += job.cols[r] + 1;
        if (values < CHUNK_VALUES && r + 1 < job.rows) continue;
        reserve(pool->chunks, pool->chunkRoom, pool->chunkCount + 1);
        pool->chunks[pool->chunkCount++] = {from, r + 1, values};
        most = std::max(most, values);
        from = r + 1;
        values = 0;
    }
    return most;
}

void prepareSlots(int threads, int values)
{
    const int count = AHEAD * threads;
    if (count > pool->slotCount) {
        pool->slots = (slot_t *)memRealloc(pool->slots, count * sizeof(slot_t), pool->slotCount * sizeof(slot_t),
                                           __FILE__, __LINE__);
        for (int i = pool->slotCount; i < count; i++) pool->slots[i] = {nullptr, 0, {}, false};
        pool->slotCount = count;
    }
    for (int i = 0; i < pool->slotCount; i++) {
        reserve(pool->slots[i].values, pool->slots[i].room, values);
        pool->slots[i].done = false;
    }
}

// Run when the process ends, also on an error in the middle of a pass:
// no chunk is taken any more, and the exit waits for the chunks being
// evaluated, so that no thread evaluates while the process takes down the
// state it reads (the memory accounting, the module's data).
void haltWorkers()
{
    std::unique_lock<std::mutex> hold(pool->lock);
    pool->job = nullptr;
    const int own = evaluatingHere ? 1 : 0;
    pool->finished.wait(hold, [own] { return pool->busy == own; });
}

// Starts the workers missing for `threads` threads in all, each with a
// Green's worker of its own.
void startWorkers(int threads)
{
    if (pool->workers == 0 && threads > 1) std::atexit(haltWorkers);
    for (; pool->workers < threads - 1; pool->workers++) {
        greenWorker_t *w = greenWorker(pool->workers + 1);
        std::thread(workerLoop, w).detach();
    }
}

}  // namespace

void computeValues(const valueJob_t &job, int threads)
{
    if (!pool) pool = new pool_t;
    if (job.rows == 0) return;
    const int most = cutChunks(job);
    prepareSlots(threads, most);
    greenWorker_t &self = *greenWorker(0);
    startWorkers(threads);
    {
        std::lock_guard<std::mutex> hold(pool->lock);
        pool->job = &job;
        pool->next = pool->handed = 0;
    }
    pool->work.notify_all();
    for (int c = 0; c < pool->chunkCount; c++) {
        clockStart(job.timer);
        slot_t &slot = pool->slots[c % pool->slotCount];
        {
            std::unique_lock<std::mutex> hold(pool->lock);
            while (!slot.done) {
                if (takeable(*pool))
                    evaluateNext(self, hold);  // rather than wait
                else
                    pool->finished.wait(hold);
            }
        }
        const chunk_t &chunk = pool->chunks[c];
        slot.messages.next = 0;
        job.take(job.context, chunk.from, chunk.to, slot.values, slot.messages);
        progressRows(*job.progress, chunk.to - 1, chunk.values);  // the last row goes to the solver with the next
        {
            std::lock_guard<std::mutex> hold(pool->lock);
            slot.done = false;
            pool->handed = c + 1;
            if (pool->handed == pool->chunkCount) pool->job = nullptr;
        }
        pool->work.notify_all();
        clockStop(job.timer);
    }
}
