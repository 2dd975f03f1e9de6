// The sample's neutral calibration block; see SampleCalibration.h.
#include "tools/make_sample/SampleCalibration.h"

#include "support/CalibrationBlockBuilder.h"
#include "tools/make_sample/SampleCapture.h"

namespace ostrel_sample {

namespace {

// A gain of 1.0 as the u16 tables store it: 8192 = 1.0, kept two bits up.
constexpr uint16_t kNeutralCell = 8192 << 2;

}  // namespace

std::vector<uint8_t> BuildCalibrationBlock(const SampleGeometry& g) {
    using ostrel_test::CalibrationBlockBuilder;
    // One cell beyond the active area on the right and below, so that the
    // last pixels interpolate between two cells as the others do.
    const ostrel_test::TableGeometry table{uint16_t(g.activeLeft), uint16_t(g.activeTop),
                                           uint16_t(g.activeWidth + kGainCell), uint16_t(g.activeHeight + kGainCell),
                                           kGainCell, kGainCell};
    const std::vector<uint16_t> neutral(table.Cells(), kNeutralCell);
    CalibrationBlockBuilder block;
    block.Entry(1035, CalibrationBlockBuilder::GainTablePair(table, neutral, neutral));
    block.Entry(1040, CalibrationBlockBuilder::GainTableU16(table, neutral));
    return block.Build();
}

}  // namespace ostrel_sample
