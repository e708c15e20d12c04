// The draw workers: a pool of at most two threads that run one drawing job at a time, each over
// its own band of destination rows, while the thread that runs the frames waits. A dispatch
// fills one DrawJob per worker, starts the workers one after another (each acknowledges before
// the next is started) and then waits until every worker reports done.
//
// Without running workers (before StartDrawWorkers, after StopDrawWorkers, or when no thread
// could be made) a dispatch runs the whole job on the calling thread, so drawing never stops.
#pragma once

#include <cstdint>

#include "cg_image.h"
#include "draw/blend_kernels.h"

enum DrawJobCode : int32_t {
    JOB_NEAREST_SCALE = 11,      // RunNearestScaleJob (draw/scaling)
    JOB_BILINEAR_SCALE = 21,     // RunBilinearScaleJob (draw/scaling)
    JOB_BOX_SHRINK = 41,         // RunBoxShrinkJob
    JOB_BLEND_PLAIN = 101,       // one PlainBlendTable kernel call per row
    JOB_BLEND_MASK = 102,        // one MaskBlendTable kernel call per row
    JOB_BLEND_ALPHA = 103,       // one AlphaBlendTable kernel call per row
    JOB_BLEND_MASK_ALPHA = 104,  // one MaskAlphaBlendTable kernel call per row
};

enum : int32_t {
    DRAW_WORKER_SLOTS = 64,  // size of the per-worker tables
    DRAW_WORKER_MAX = 2,     // the pool never has more workers
};

// One worker's job. Rows are destination rows; fields a job does not use keep what an earlier
// job left.
struct DrawJob {
    int32_t workerIndex;  // written once before the worker starts
    int32_t jobCode;      // DrawJobCode; any other code runs nothing
    int32_t firstRow;     // first row of this worker's band
    int32_t endRow;       // end of the band (exclusive)
    // Blend jobs (101..104): the ClipResult of the child, in pixels.
    int32_t width;        // pixels per row
    int32_t sourceX;      // first source pixel in the child
    int32_t sourceY;
    int32_t targetX;      // where it lands in the folder
    int32_t targetY;
    CgImage* target;      // the folder
    CgImage* source;      // the child
    CgImage* mask;        // the mask CG (jobs 102 and 104)
    const uint8_t* maskPixels;    // the mask's pixels (jobs 102 and 104)
    BlendKernel kernel;           // the chosen kernel (jobs 101 and 103)
    MaskBlendKernel maskKernel;   // the chosen kernel (jobs 102 and 104)
    // Scale and shrink jobs (11, 21, 41).
    int32_t firstColumn;  // first valid destination column (jobs 11 and 21)
    int32_t endColumn;    // end of the valid columns (jobs 11 and 21)
    int32_t sourceX0;     // source rectangle: pixels, or 1/100 pixel for job 21
    int32_t sourceY0;
    int32_t sourceX1;
    int32_t sourceY1;
    int32_t sourceWidth;  // pixels
    int32_t sourceHeight;
    int32_t destWidth;    // pixels, or 1/100 pixel for job 21
    int32_t destHeight;
    uint8_t* destPixels;
    const uint8_t* sourcePixels;
};

// 2, or 1 when the settings turn multi-threaded drawing off (the settings loader sets it).
extern int8_t DrawWorkerCap;
// Workers in the pool: min(DrawWorkerCap, max(1, processors)); 1 until the pool starts.
extern int8_t DrawWorkerCount;
extern DrawJob DrawJobTable[DRAW_WORKER_SLOTS];

// Starts min(cap, max(1, processors)) workers (cap brought into 1..2). Does nothing while a pool
// is running. When a thread cannot be made, the pool keeps the workers that did start (none:
// jobs run on the calling thread).
void StartDrawWorkers(int32_t workerCap);
// StartDrawWorkers(DrawWorkerCap).
void StartDrawWorkers();
// Shutdown: wakes every worker with the stop request, waits for all to end and frees the pool.
void StopDrawWorkers();
// 1 while worker threads are running.
int DrawWorkersRunning();

// Runs job over rowCount rows starting at firstRow: one band per worker (with two, the first
// takes rowCount/2 rows and the second the rest) and waits for all. With a single worker the
// calling thread runs the job itself on the worker's record (no hand-off). A rowCount of 0 or less does
// nothing.
void DispatchDrawJob(const DrawJob& job, int32_t firstRow, int32_t rowCount);

// A scale or shrink job (codes 11, 21, 41) with its source rectangle, sizes and buffers filled
// in; the valid columns (jobs 11 and 21) are left for the caller.
DrawJob MakeScaleJob(int32_t code, uint8_t* dest, const uint8_t* source, int32_t x0, int32_t y0,
                     int32_t x1, int32_t y1, int32_t sourceWidth, int32_t sourceHeight,
                     int32_t destWidth, int32_t destHeight);

// Runs one job over its band on the calling thread (what a worker does with its record).
void RunDrawJob(const DrawJob* job);

// The jobs.
void RunPlainBlendJob(const DrawJob* job);
void RunMaskBlendJob(const DrawJob* job);
void RunAlphaBlendJob(const DrawJob* job);
void RunMaskAlphaBlendJob(const DrawJob* job);
void RunBoxShrinkJob(const DrawJob* job);
// Defined by the presentation scaler (draw/scaling).
void RunNearestScaleJob(const DrawJob* job);
void RunBilinearScaleJob(const DrawJob* job);

// Box shrink on the workers: each destination pixel is the average of a k x k source block,
// k = sourceWidth / destWidth, from the source origin (x0, y0). x1 and y1 are carried, not used.
// Blocks that would reach outside the source are not drawn.
void ShrinkBoxAverage(uint8_t* dest, const uint8_t* source, int32_t x0, int32_t y0, int32_t x1,
                      int32_t y1, int32_t sourceWidth, int32_t sourceHeight, int32_t destWidth,
                      int32_t destHeight);
