// The draw worker pool: start and stop, the start/ack/done handshake, the band split of a
// dispatch, and the blend and box-shrink jobs.
#include "draw/draw_workers.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/span_kernels.h"
#include "draw/blend_kernel_rules.h"

int8_t DrawWorkerCap = 2;
int8_t DrawWorkerCount = 1;
DrawJob DrawJobTable[DRAW_WORKER_SLOTS];

namespace {

// An auto-reset event: Set wakes one Wait and the event clears itself when a Wait takes it.
// The mutex orders the setter's earlier writes before the waiter's later reads.
class AutoResetEvent {
  public:
    void Set() {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = true;
        cv_.notify_one();
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = false;
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return signalled_; });
        signalled_ = false;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

struct WorkerSlot {
    std::thread thread;
    AutoResetEvent start;  // created not signalled
    AutoResetEvent ack;    // created not signalled
    AutoResetEvent done;   // created signalled
};

// Per worker: the thread and its start, ack and done events.
WorkerSlot DrawWorkerEvents[DRAW_WORKER_MAX];

struct WorkerPool {
    int32_t running = 0;               // threads started and not yet stopped
    std::atomic<bool> stop{false};     // the shutdown request the workers end on
    ~WorkerPool() { StopDrawWorkers(); }
};

WorkerPool Pool;

// The index comes as the thread's argument: the record's own index field is rewritten with
// each job, so reading it here, before the first start, would race with the dispatcher.
void DrawWorkerProc(int32_t index) {
    WorkerSlot& me = DrawWorkerEvents[index];
    DrawJob* job = &DrawJobTable[index];
    for (;;) {
        me.start.Wait();
        me.done.Reset();
        me.ack.Set();
        if (Pool.stop.load()) {
            me.done.Set();
            return;
        }
        RunDrawJob(job);
        me.done.Set();
    }
}

// Address of pixel (x, y) of a CG, computed in 64 bits.
inline uint8_t* PixelAt(const CgImage* cg, int64_t x, int64_t y) {
    return cg->pixels + (y * cg->width + x) * 4;
}

}  // namespace

void StartDrawWorkers(int32_t workerCap) {
    if (Pool.running > 0) return;
    const int32_t cap = workerCap < 1 ? 1 : (workerCap > DRAW_WORKER_MAX ? DRAW_WORKER_MAX : workerCap);
    const int32_t processors = static_cast<int32_t>(std::thread::hardware_concurrency());
    const int32_t count = cap < (processors < 1 ? 1 : processors) ? cap : (processors < 1 ? 1 : processors);
    Pool.stop.store(false);
    for (int32_t i = 0; i < count; ++i) {
        WorkerSlot& slot = DrawWorkerEvents[i];
        slot.start.Reset();
        slot.ack.Reset();
        slot.done.Set();
    }
    for (int32_t i = 0; i < count; ++i) {
        DrawJobTable[i].workerIndex = i;
        DrawJobTable[i].jobCode = 0;
        try {
            DrawWorkerEvents[i].thread = std::thread(DrawWorkerProc, i);
        } catch (...) {
            break;  // keep the workers that started; with none, jobs run on the caller
        }
        Pool.running = i + 1;
    }
    DrawWorkerCount = static_cast<int8_t>(Pool.running > 0 ? Pool.running : 1);
}

void StartDrawWorkers() { StartDrawWorkers(DrawWorkerCap); }

void StopDrawWorkers() {
    if (Pool.running == 0) return;
    Pool.stop.store(true);
    for (int32_t i = 0; i < Pool.running; ++i) DrawWorkerEvents[i].start.Set();
    for (int32_t i = 0; i < Pool.running; ++i) {
        if (DrawWorkerEvents[i].thread.joinable()) DrawWorkerEvents[i].thread.join();
    }
    Pool.running = 0;
    DrawWorkerCount = 1;
}

int DrawWorkersRunning() { return Pool.running > 0 ? 1 : 0; }

void DispatchDrawJob(const DrawJob& job, int32_t firstRow, int32_t rowCount) {
    if (rowCount <= 0) return;
    const int32_t n = Pool.running;
    if (n == 0) {
        DrawJob inline_job = job;
        inline_job.firstRow = firstRow;
        inline_job.endRow = firstRow + rowCount;
        RunDrawJob(&inline_job);
        return;
    }
    if (n == 1) {
        // One worker: the hand-off would only add two thread switches to the same serial
        // work, so the job runs here on the worker's record.
        DrawJob& slot = DrawJobTable[0];
        slot = job;
        slot.workerIndex = 0;
        slot.firstRow = firstRow;
        slot.endRow = firstRow + rowCount;
        RunDrawJob(&slot);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        DrawJob& slot = DrawJobTable[i];
        slot = job;
        slot.workerIndex = i;
        // With two workers the first takes rowCount/2 rows and the second the rest.
        slot.firstRow = firstRow + static_cast<int32_t>(int64_t{rowCount} * i / n);
        slot.endRow = firstRow + static_cast<int32_t>(int64_t{rowCount} * (i + 1) / n);
        DrawWorkerEvents[i].start.Set();
        DrawWorkerEvents[i].ack.Wait();
    }
    for (int32_t i = 0; i < n; ++i) DrawWorkerEvents[i].done.Wait();
}

void RunDrawJob(const DrawJob* job) {
    switch (job->jobCode) {
        case JOB_NEAREST_SCALE: RunNearestScaleJob(job); break;
        case JOB_BILINEAR_SCALE: RunBilinearScaleJob(job); break;
        case JOB_BOX_SHRINK: RunBoxShrinkJob(job); break;
        case JOB_BLEND_PLAIN: RunPlainBlendJob(job); break;
        case JOB_BLEND_MASK: RunMaskBlendJob(job); break;
        case JOB_BLEND_ALPHA: RunAlphaBlendJob(job); break;
        case JOB_BLEND_MASK_ALPHA: RunMaskAlphaBlendJob(job); break;
        default: break;
    }
}

// ---- blend jobs ---------------------------------------------------------------------------
// The compositor has clipped the rows to both buffers; r counts rows of the child's part.

void RunPlainBlendJob(const DrawJob* job) {
    const size_t bytes = static_cast<size_t>(job->width) * 4;
    const int32_t a = blend_rules::ClampOpacity(job->source->opacity);
    for (int64_t r = job->firstRow; r < job->endRow; ++r) {
        job->kernel(PixelAt(job->target, job->targetX, job->targetY + r),
                    PixelAt(job->source, job->sourceX, job->sourceY + r), a, bytes);
    }
}

void RunAlphaBlendJob(const DrawJob* job) { RunPlainBlendJob(job); }

void RunMaskBlendJob(const DrawJob* job) {
    const size_t bytes = static_cast<size_t>(job->width) * 4;
    const int64_t maskStride = int64_t{job->mask->width} * 4;
    for (int64_t r = job->firstRow; r < job->endRow; ++r) {
        const uint8_t* m = job->maskPixels + (job->sourceY + r) * maskStride + int64_t{job->sourceX} * 4;
        job->maskKernel(PixelAt(job->target, job->targetX, job->targetY + r),
                        PixelAt(job->source, job->sourceX, job->sourceY + r), m,
                        job->source->maskThreshold, job->source->maskSoftness, bytes);
    }
}

void RunMaskAlphaBlendJob(const DrawJob* job) { RunMaskBlendJob(job); }

// ---- box shrink ---------------------------------------------------------------------------

void RunBoxShrinkJob(const DrawJob* job) {
    const int64_t sw = job->sourceWidth, sh = job->sourceHeight, dw = job->destWidth;
    if (!job->destPixels || !job->sourcePixels || dw < 1 || sw < 1 || job->sourceX0 < 0 || job->sourceY0 < 0) return;
    const int64_t k = sw / dw;  // the same factor across and down, from the widths only
    if (k < 1) return;
    const int64_t x0 = job->sourceX0, y0 = job->sourceY0;
    // Destination columns whose block lies inside the source.
    const int64_t columns = (sw - x0) / k < dw ? (sw - x0) / k : dw;
    if (columns < 1) return;
    for (int64_t r = job->firstRow; r < job->endRow; ++r) {
        const int64_t top = y0 + k * r;
        if (r < 0 || top + k > sh) continue;  // the block would reach below the source
        uint8_t* out = job->destPixels + r * dw * 4;
        const uint8_t* in = job->sourcePixels + (top * sw + x0) * 4;
        if (k == 2) {
            PixelKernelTable.AverageSpan(out, in, static_cast<size_t>(sw), static_cast<size_t>(columns));
            continue;
        }
        // The four byte sums of a block are gathered in one pass over its rows.
        const uint64_t area = static_cast<uint64_t>(k * k);
        for (int64_t c = 0; c < columns; ++c) {
            uint64_t sum[4] = {0, 0, 0, 0};
            for (int64_t y = 0; y < k; ++y) {
                const uint8_t* row = in + (y * sw + c * k) * 4;
                for (int64_t i = 0; i < k * 4; ++i) sum[i & 3] += row[i];
            }
            for (int b = 0; b < 4; ++b) out[c * 4 + b] = static_cast<uint8_t>(sum[b] / area);
        }
    }
}

DrawJob MakeScaleJob(int32_t code, uint8_t* dest, const uint8_t* source, int32_t x0, int32_t y0,
                     int32_t x1, int32_t y1, int32_t sourceWidth, int32_t sourceHeight,
                     int32_t destWidth, int32_t destHeight) {
    DrawJob job{};
    job.jobCode = code;
    job.destPixels = dest;
    job.sourcePixels = source;
    job.sourceX0 = x0;
    job.sourceY0 = y0;
    job.sourceX1 = x1;
    job.sourceY1 = y1;
    job.sourceWidth = sourceWidth;
    job.sourceHeight = sourceHeight;
    job.destWidth = destWidth;
    job.destHeight = destHeight;
    return job;
}

void ShrinkBoxAverage(uint8_t* dest, const uint8_t* source, int32_t x0, int32_t y0, int32_t x1,
                      int32_t y1, int32_t sourceWidth, int32_t sourceHeight, int32_t destWidth,
                      int32_t destHeight) {
    const DrawJob job = MakeScaleJob(JOB_BOX_SHRINK, dest, source, x0, y0, x1, y1, sourceWidth,
                                     sourceHeight, destWidth, destHeight);
    DispatchDrawJob(job, 0, destHeight);
}
