// Readout-zone adjustment: gate, shared equation system, seam jobs on the
// worker pool, solve, debug output and application (see ZoneAdjust.h).
//
// The shared system holds the normal equations of all unknowns. It starts
// with a tiny diagonal (1e-6) and, at every point where zones meet (except
// the grid's outer corners), a penalty 0.01 (sum of the corner log-gains
// there)^2 that fixes the common level the seam steps leave free. Each zone's
// job adds its twist prior and its seams' rows to a system of its own; those
// are summed into the shared one in zone order once all jobs are done, so the
// sum, and with it every gain, is the same whatever the number of workers
// and the order in which they finish. The gains are then applied in row
// bands on the pool (the bulk) and on the calling thread (rows and columns
// left over by odd zone edges, and the debug tint).
#include "engine/sensor/ZoneAdjust.h"

#include "engine/foundation/NumMatrix.h"
#include "engine/sensor/RawImageRep.h"
#include "engine/sensor/ZoneAdjustInternal.h"
#include "runtime/ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace Nv::IC {

extern "C" {
int32_t DEBUG_ZONE_ADJUST = 0;
int32_t DEBUG_ZONE_SHOW = 0;
int32_t DEBUG_ZONE_DARKSET = 0;
int32_t DEBUG_ZONE_DUMP = 0;
}

namespace {

using namespace ZoneAdjustDetail;

// Gains are at least 1; above 2.5 the fixed-point application (values in
// units of 2^-30 in 32 bits) would overflow, and no readout zone differs
// by that much, so larger gains are limited to it.
constexpr float kLargestGainValue = 1.5f;

// Edge counts 2 .. 15, strictly increasing edges inside [0, extent].
bool EdgesFit(int count, const int32_t* edges, int64_t extent) {
    if (count < 2 || count > 15 || edges[0] < 0 || edges[count - 1] > extent) return false;
    for (int i = 1; i < count; ++i)
        if (edges[i] <= edges[i - 1]) return false;
    return true;
}

int32_t LargestExtent(const SZoneGrid& g) {
    int32_t m = 0;
    for (int i = 1; i < g.nx; ++i) m = std::max(m, g.xs[i] - g.xs[i - 1]);
    for (int i = 1; i < g.ny; ++i) m = std::max(m, g.ys[i] - g.ys[i - 1]);
    return m;
}

// Junction penalty of every class at every inner meeting point of zones.
void AddJunctions(double* A, const SCells& cells, const SZoneGrid& g) {
    const double weight = double(0.01f);
    const int rows = 2 * (g.ny - 1);
    for (int c = 0; c < 3; ++c) {
        for (int yj = 0; yj < g.ny; ++yj) {
            for (int xi = 0; xi < g.nx; ++xi) {
                int32_t group[4];
                int count = 0;
                for (int dy = -1; dy <= 0; ++dy) {
                    for (int dx = -1; dx <= 0; ++dx) {
                        const int cx = 2 * xi + dx, cy = 2 * yj + dy;
                        if (cx >= 0 && cx < cells.W && cy >= 0 && cy < rows) group[count++] = cells.Index(c, cx, cy);
                    }
                }
                if (count < 2) continue;  // an outer corner of the grid
                for (int i = 0; i < count; ++i)
                    for (int j = 0; j < count; ++j) A[int64_t(group[i]) * cells.n + group[j]] += weight;
            }
        }
    }
}

void PrintValues(const double* values, int count, int64_t step) {
    for (int i = 0; i < count; ++i) std::printf("% 10.7f%s", values[i * step], i + 1 < count ? ", " : "\n");
}

// Debug fill: every active pixel becomes the mean of its colour class.
void FillClassMeans(uint16_t* origin, int64_t stride, int width, int height) {
    int64_t sum[3] = {}, count[3] = {};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int c = (y & 1) + (x & 1);
            sum[c] += origin[y * stride + x];
            ++count[c];
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int c = (y & 1) + (x & 1);
            origin[y * stride + x] = static_cast<uint16_t>(sum[c] / count[c]);
        }
}

// Debug tint: halves every pixel of a zone.
void HalveZone(const SZoneGrid& g, int k, uint16_t* origin, int64_t stride) {
    const int zx = k % (g.nx - 1), zy = k / (g.nx - 1);
    for (int y = g.ys[zy]; y < g.ys[zy + 1]; ++y)
        for (int x = g.xs[zx]; x < g.xs[zx + 1]; ++x) {
            uint16_t& p = origin[y * stride + x];
            p = static_cast<uint16_t>(p * 512 >> 10);
        }
}

}  // namespace

bool ZoneAdjust(const SZoneAdjustSensor& sensor, NvBitmapImageRep* frame, ThreadPool* pool) {
    if (frame == nullptr || frame->GetBitmapData() == nullptr) return false;
    SZoneJobSetup setup;
    setup.adjustSwitch = DEBUG_ZONE_ADJUST;
    setup.showSwitch = DEBUG_ZONE_SHOW;
    setup.darkSetSwitch = DEBUG_ZONE_DARKSET;
    if (setup.adjustSwitch == 2) return false;

    // The active area must lie in the bitmap and the grid in the active
    // area: the seams and the application address pixels from them.
    const int64_t stride = frame->GetBytesPerRow() / 2;
    const int64_t left = int64_t(frame->GetFrameOffsetLeft()) + frame->GetActiveOffsetLeft();
    const int64_t top = int64_t(frame->GetFrameOffsetTop()) + frame->GetActiveOffsetTop();
    const int64_t width = frame->GetActiveWidth(), height = frame->GetActiveHeight();
    if (left + width > std::min<int64_t>(stride, frame->GetPixelsWide()) || top + height > frame->GetPixelsHigh()) {
        std::printf("ZoneAdjust: the active area does not lie in the bitmap, skipped\n");
        return false;
    }
    const SZoneGrid& g = sensor.grid;
    if (!EdgesFit(g.nx, g.xs, width) || !EdgesFit(g.ny, g.ys, height)) {
        std::printf("ZoneAdjust: the zone grid does not lie in the %lldx%lld active area, skipped\n",
                    static_cast<long long>(width), static_cast<long long>(height));
        return false;
    }

    uint16_t* origin = reinterpret_cast<uint16_t*>(frame->GetBitmapData()) + top * stride + left;
    setup.grid = g;
    setup.origin = origin;
    setup.stride = stride;
    setup.activeWidth = int32_t(width);
    setup.activeHeight = int32_t(height);
    setup.black = int32_t(std::min<uint32_t>(sensor.black, 65535));
    setup.stepTolerance = float(1u << (sensor.hardwareGain & 31)) * 0.015f + 0.035f;
    setup.monochrome = sensor.monochrome;
    const int zones = (g.nx - 1) * (g.ny - 1);
    setup.cells.W = 2 * (g.nx - 1);
    setup.cells.C = setup.cells.W * 2 * (g.ny - 1);
    setup.cells.n = 3 * setup.cells.C;
    const int n = setup.cells.n;
    const int64_t maxSegments = LargestExtent(g) / 8 + 1;
    const int workers = pool != nullptr ? std::max(1, int(pool->GetNumberOfThreads())) : 1;

    std::vector<double> A, B, x;
    std::vector<CLocalSystem> locals;
    std::vector<std::string> logs;
    std::unique_ptr<float[]> scratch;
    try {
        A.assign(size_t(n) * n, 0.0);
        B.assign(n, 0.0);
        x.assign(n, 0.0);
        locals.resize(zones);
        logs.resize(zones);
        // Room for a zone's printed lines (two seams, a quality line and up
        // to three stitch lines each), so the jobs never allocate.
        if (setup.showSwitch > 0)
            for (std::string& log : logs) log.reserve(2048);
    } catch (const std::bad_alloc&) {
        return false;
    }
    scratch.reset(new (std::nothrow) float[size_t(workers) * SSeamScratch::FloatsFor(maxSegments)]);
    if (!scratch) return false;
    for (int i = 0; i < n; ++i) A[size_t(i) * n + i] = 1e-6;
    AddJunctions(A.data(), setup.cells, g);
    std::printf("ZoneAdjust %d zones on %d threads \n", zones, workers);

    // One job per worker over a contiguous band of zones; job j alone uses
    // scratch region j.
    const int perJob = (zones + workers - 1) / workers;
    for (int j = 0; j < workers; ++j) {
        const int begin = j * perJob, end = std::min(zones, begin + perJob);
        if (begin >= end) break;
        SSeamScratch region;
        region.Carve(scratch.get() + size_t(j) * SSeamScratch::FloatsFor(maxSegments), maxSegments);
        auto job = [&setup, &locals, &logs, region, begin, end]() mutable {
            for (int k = begin; k < end; ++k) MeasureZone(setup, k, region, locals[k], logs[k]);
        };
        if (pool != nullptr)
            pool->Setup(job);
        else
            job();
    }
    if (pool != nullptr) pool->SynchRun();
    scratch.reset();
    for (int k = 0; k < zones; ++k) {
        locals[k].AddTo(A.data(), B.data(), n);
        if (!logs[k].empty()) std::fputs(logs[k].c_str(), stdout);
    }

    // Solve the symmetric system; gains normalised so that none is below 1.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) A[size_t(j) * n + i] = A[size_t(i) * n + j];
    try {
        CNumMatrix matrix(n, n, A.data(), NumMatrixFormatColMajor);
        matrix.FactorQR();
        CNumMatrix::solve(&matrix, x.data(), B.data());
    } catch (const char* text) {
        std::printf("ZoneAdjust: %s; frame left unchanged\n", text);
        return false;
    }
    double lowest = 0.0;
    for (double v : x) {
        if (!std::isfinite(v)) {
            std::printf("ZoneAdjust: no finite solution; frame left unchanged\n");
            return false;
        }
        lowest = std::min(lowest, v);
    }
    std::vector<float> gain(n);
    for (int i = 0; i < n; ++i) gain[i] = float(std::exp(x[i] - lowest));

    if (setup.showSwitch >= 3) {
        std::printf("Equation system:\nA=[");
        for (int j = 0; j < n; ++j) PrintValues(A.data() + j, n, n);
        std::printf("];\nB=[");
        PrintValues(B.data(), n, 1);
        std::printf("]';\n");
    }
    if (setup.showSwitch >= 2) {
        const int C = setup.cells.C;
        for (int c = 0; c < 3; ++c) {
            std::printf("Gains for color %i:\nGain=[", c);
            for (int i = 0; i < C; ++i) std::printf("% 10.7f%s", double(gain[size_t(c) * C + i]), i + 1 < C ? ", " : "\n");
            std::printf("]';\n");
        }
    }
    std::fflush(stdout);

    if (setup.adjustSwitch == 6 || setup.adjustSwitch == 7) {
        FillClassMeans(origin, stride, int(width), int(height));
        if (setup.adjustSwitch == 7) return true;
    }

    // Corner values (gain - 1) of every zone, limited to what the fixed
    // point can hold.
    std::vector<SZoneCorners> corners(zones);
    for (int k = 0; k < zones; ++k) {
        const int zx = k % (g.nx - 1), zy = k / (g.nx - 1);
        for (int c = 0; c < 3; ++c) {
            const int cells[4] = {setup.cells.Index(c, 2 * zx, 2 * zy), setup.cells.Index(c, 2 * zx + 1, 2 * zy),
                                  setup.cells.Index(c, 2 * zx, 2 * zy + 1),
                                  setup.cells.Index(c, 2 * zx + 1, 2 * zy + 1)};
            for (int i = 0; i < 4; ++i) corners[k][c][i] = std::min(gain[cells[i]] - 1.0f, kLargestGainValue);
        }
    }
    // The paired rows in even-aligned bands of ceil(height / workers) rows,
    // one job per worker; each row pair depends only on its own row, so the
    // split does not change the result.
    const int32_t black = setup.black;
    const int band = ((int(height) + workers - 1) / workers + 1) & ~1;
    for (int j = 0; j < workers; ++j) {
        const int begin = j * band, end = std::min(int(height), begin + band);
        if (begin >= end) break;
        auto job = [&g, &corners, origin, stride, black, zones, begin, end]() {
            for (int k = 0; k < zones; ++k) ApplyZonePairs(g, k, corners[k], origin, stride, black, begin, end);
        };
        if (pool != nullptr)
            pool->Setup(job);
        else
            job();
    }
    if (pool != nullptr) pool->SynchRun();
    for (int k = 0; k < zones; ++k) {
        ApplyZoneEdges(g, k, corners[k], origin, stride, black);
        if (setup.adjustSwitch == 5 && ((k % (g.nx - 1) + k / (g.nx - 1)) & 1) != 0) HalveZone(g, k, origin, stride);
    }
    return true;
}

bool ZoneAdjust(CRawImageRep* rep, NvBitmapImageRep* frame, ThreadPool* pool) {
    if (rep == nullptr || frame == nullptr) return false;
    const int32_t adjustSwitch = DEBUG_ZONE_ADJUST;
    int mode = rep->ApplyZoneAdjust();
    if (adjustSwitch == 1)
        mode = 1;
    else if (mode <= 0)
        return false;
    SZoneAdjustSensor sensor;
    if (!rep->GetZoneGrid(mode, &sensor.grid.nx, sensor.grid.xs, &sensor.grid.ny, sensor.grid.ys)) return false;
    if (adjustSwitch == 2) return false;
    sensor.hardwareGain = rep->GetHardwareGain();
    rep->GetBlackClampOffset(sensor.black);
    sensor.monochrome = rep->IsMonochrome();
    return ZoneAdjust(sensor, frame, pool);
}

}  // namespace Nv::IC
