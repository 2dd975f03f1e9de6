#pragma once
// Readout-zone adjustment: some sensors are read out in rectangular zones
// whose gains differ slightly per colour class. The adjustment measures the
// brightness step across every inner seam of the zone grid in the frame
// itself, fits one bilinear log-gain surface per zone and colour class by
// weighted least squares (seam measurements plus continuity, slope,
// colour-stitch and junction priors), and multiplies the frame by it in
// place. Gains are normalised so that none is below 1.
//
// The step is off unless the sensor asks for it or a host sets the switch
// DEBUG_ZONE_ADJUST to 1. Seam measurements run as jobs on the worker pool,
// one contiguous band of zones per worker, each worker with its own scratch;
// every zone's equations are kept apart and summed in zone order afterwards,
// so the result does not depend on the number of workers. The system is
// solved on the calling thread; the gains are applied in row bands on the
// pool, again with a result independent of the worker count.
#include "Ostrel/Export.h"
#include "engine/foundation/BitmapImageRep.h"

#include <cstdint>

class ThreadPool;

namespace Nv::IC {

// Switches a host may set before processing (0 at load; never written by
// the library). Exported with C linkage so a host finds them by plain name.
//   DEBUG_ZONE_ADJUST  1 run with zone mode 1 on every sensor that has that
//                      grid; 2 never run; with a sensor that asks for the
//                      step: 3 skip horizontal seams, 4 skip vertical seams,
//                      5 darken every other zone afterwards, 6 replace the
//                      active area by its class means before applying the
//                      gains, 7 as 6 without applying them.
//   DEBUG_ZONE_SHOW    1 seam quality and colour-stitch lines, 2 also the
//                      gains, 3 also the equation system.
//   DEBUG_ZONE_DARKSET negative: no down-weighting of dark seam segments.
//   DEBUG_ZONE_DUMP    read by nothing.
extern "C" {
OSTREL_EXPORT extern int32_t DEBUG_ZONE_ADJUST;
OSTREL_EXPORT extern int32_t DEBUG_ZONE_SHOW;
OSTREL_EXPORT extern int32_t DEBUG_ZONE_DARKSET;
OSTREL_EXPORT extern int32_t DEBUG_ZONE_DUMP;
}

class CRawImageRep;

// A zone grid: nx column edges and ny row edges (2 .. 15 each, strictly
// increasing) in active-area pixels.
struct SZoneGrid {
    int32_t nx = 0;
    int32_t xs[16] = {};
    int32_t ny = 0;
    int32_t ys[16] = {};
};

// What the adjustment needs of the sensor once it has decided to run.
struct SZoneAdjustSensor {
    SZoneGrid grid;
    uint32_t hardwareGain = 0;  // capture's hardware gain setting
    uint32_t black = 0;         // black-clamp offset left in the data
    bool monochrome = false;
};

// The frame static calibration's step: zone mode from the representation
// (or 1 with DEBUG_ZONE_ADJUST = 1), its grid for that mode, then the
// adjustment below. False when the step does not run (off, no grid) and the
// frame is then untouched.
bool ZoneAdjust(CRawImageRep* rep, NvBitmapImageRep* frame, ThreadPool* pool);

// The adjustment with a given grid. False, frame untouched, when the grid
// does not lie inside the active area, scratch cannot be had or the system
// cannot be solved; true when it ran (also with DEBUG_ZONE_ADJUST 7).
bool ZoneAdjust(const SZoneAdjustSensor& sensor, NvBitmapImageRep* frame, ThreadPool* pool);

}  // namespace Nv::IC
