#pragma once
// Set-up of the flat run tests: the SDK object with the colour profile of
// the run fixtures' sensor in a profile folder of its own, a small arena,
// and a flat handle on one of their captures.
#include <fstream>
#include <memory>
#include <vector>

#include "C/Source/C_CaptureImage.h"
#include "C/Source/C_SdkManager.h"
#include "CoreRunFixture.h"
#include "FlatCaptureFixture.h"
#include "support/SensorProfileWriter.h"
#include "support/TempDir.h"
#include "support/WholeFile.h"

namespace flat_runs {

// The SDK object as the flat runs fetch it, built afresh with the profile;
// dropped again at the end so that no later test inherits it.
class ProfiledSdk {
public:
    ProfiledSdk()
    {
        Nv::OstrelC::FreeSdkResources();
        Nv::OstrelC::SetProcessingMemoryUsage(core_runs::kContextArena);
        const std::vector<uint8_t> profile =
            ostrel_test::SensorProfileWriter(2, 1).Entry(core_runs::kProfile27, 0, 0, 0).Bytes();
        ostrel_test::WriteFile(mDir.File("SensorID27_NorvalePhotoRGB.tab"), profile);
        Nv::OstrelC::SetSensorProfilesLocation(mDir.Path().c_str());
    }
    ~ProfiledSdk() { Nv::OstrelC::FreeSdkResources(); }
    ProfiledSdk(const ProfiledSdk&) = delete;
    ProfiledSdk& operator=(const ProfiledSdk&) = delete;

private:
    ostrel_test::TempDir mDir;
};

// A plain allocation callback whose blocks live until the process ends.
inline unsigned char* KeepingAllocate(unsigned bytes)
{
    static std::vector<std::unique_ptr<unsigned char[]>> kept;
    kept.emplace_back(new unsigned char[bytes]);
    return kept.back().get();
}

} // namespace flat_runs
