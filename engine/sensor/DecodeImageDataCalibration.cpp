// Glue between the frame decoder and the two calibration passes (see
// DecodeImageDataSteps.h).
#include "engine/sensor/DecodeImageDataSteps.h"
#include "engine/sensor/FastStaticCalibration.h"
#include "engine/sensor/ImgOpStaticCalibration.h"

namespace Nv::IC {

CalibrationWindow GetCalibrationWindow(const CFastStaticCalibration* calibration) {
    int left = 0, top = 0, width = 0, height = 0;
    // The calibration fills the window through its four reference arguments.
    calibration->GetFrame(left, top, width, height);
    return {left, top, width, height};
}

void CalibratePair(const CFastStaticCalibration* calibration, const CalibrationWindow& window, uint16_t* pair,
                   uint32_t r) {
    // A row of -1 is still accepted, because the pair's second row r + 1 is then window row 0.
    const int64_t row = int64_t(r) - window.top;
    if (row < -1 || row >= window.height) return;  // neither row of the pair is in the window
    // The pointer starts at the window's left column, and the row index may be -1.
    calibration->Run(pair + window.left, int(row), 0);
}

bool LinePassEnabled(const CFastStaticCalibration* calibration) {
    return calibration != nullptr && calibration->m_Enabled;
}

void SetCalibrationFrame(CFastStaticCalibration* calibration, NvBitmapImageRep& frame) {
    calibration->SetFrame(frame);
}

void RunFrameCalibration(ThreadPool& pool, CRawImageRep* rep, CFastStaticCalibration* calibration,
                         NvBitmapImageRep& frame, bool subsampled) {
    if (calibration == nullptr) return;
    const bool linePass = calibration->m_Enabled;
    // When the pairs were line-calibrated and the lines are subsampled, the frame-wide pass is
    // skipped entirely.
    if (subsampled && linePass) return;
    CImgOpStaticCalibration frameCalibration(&pool, rep, nullptr, 0);
    frameCalibration.Run(&frame, linePass, linePass);
}

}  // namespace Nv::IC
