// The sensor gate: a capture becomes the engine's current one only when its
// sensor has a representation and a colour profile is loaded for it, since
// without the profile no colour table can be baked for the run.
#include "engine/core/PreviewGenerator.h"

#include "engine/sensor/FastStaticCalibration.h"
#include "engine/sensor/RawImageRep.h"
#include "engine/sensor/RawImageRepFactory.h"

#include <cstdio>

namespace Nv::IC {

bool CPreviewGenerator::SetSrc(const unsigned* ids, const TagMap& tags) {
    if (ids == nullptr) {
        std::printf("SetSrc: no source ids\n");
        return false;
    }
    mRawImageRep = CRawImageRepFactory(tags);
    if (!mRawImageRep) {
        // The previous capture's calibration must not outlive it as current.
        mFastCalibration.reset();
        std::printf("Unsupported sensor - no raw rep\n");
        return false;
    }
    if (mSensorProfiles.find(mRawImageRep->GetTransformHash()) == mSensorProfiles.end()) {
        // A refused capture is not current: keeping its representation with
        // the previous capture's calibration and source ids would let a
        // later road mix two captures.
        mRawImageRep.reset();
        mFastCalibration.reset();
        std::printf("Unsupported sensor - validation failed\n");
        return false;
    }
    mFastCalibration = std::make_shared<CFastStaticCalibration>(mRawImageRep.get());
    mSourceIds[0] = ids[0];
    mSourceIds[1] = ids[1];
    return true;
}

}  // namespace Nv::IC
