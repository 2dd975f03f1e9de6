#pragma once
// The engine's description of one capture: its tag map, built from the
// container reader's frame information, the combined black-clamp table and
// the calibration block.
//
// Only values the capture really has enter the map. A capture-directory
// value the file lacks is left out rather than written as the reader's
// default, because the sensor representation gives absent tags their own
// neutral meaning (a software gain of 0 would render the frame black, while
// an absent one counts as 1). The frame geometry, the orientation and the
// stored-data coding are always known to the reader and always enter.
//
// Data blocks point into memory the caller keeps alive as long as any
// sensor representation made from the map: the reader's frame information,
// the clamp table and the calibration buffer passed in.
#include <cstdint>

#include "engine/sensor/TagMap.h"

class CaptureFile;

namespace Nv::OstrelC {

struct IceTagSources {
    // The combined clamp table: for layouts with a horizontal table one
    // 4-byte entry per frame row first, then for layouts with a vertical
    // table one per frame column.
    void* clampTable = nullptr;
    uint64_t clampBytes = 0;
    unsigned clampLayout = 0;
    // Receives the capture's calibration block.
    unsigned char* calibration = nullptr;
    uint64_t calibrationCapacity = 0;
};

struct IceTagReport {
    bool forced = false;               // a forced orientation mode was applied
    bool calibrationCopied = false;    // tag 272 entered the map
    bool calibrationTooLarge = false;  // the block does not fit the buffer (left out)
    uint64_t calibrationSize = 0;      // the block's size as the reader reports it
};

// Orientation modes of the recipe: -2 keeps the capture's own values, 0 to 3
// force (0, 0), (90, 1), (270, 2), (180, 3) for tags 256 and 553; any other
// value prints a warning and keeps the capture's.
IceTagReport BuildIceTagMap(CaptureFile& file, const IceTagSources& sources, int orientationMode,
                            Nv::IC::TagMap& tags);

}  // namespace Nv::OstrelC
