// CPreviewGenerator: construction, destruction and the lens profiles. The
// arena carving, the sensor gate, the profile tables and the styles each
// have their own file (PreviewGeneratorArena, -Source, -Profiles, -Styles).
#include "engine/core/PreviewGenerator.h"

#include "engine/sensor/FastStaticCalibration.h"
#include "engine/sensor/RawImageRep.h"
#include "engine/styles/StyleManager.h"

#include <cinttypes>
#include <cstdio>

namespace Nv::IC {

CPreviewGenerator::CPreviewGenerator() : mStyles(std::make_unique<CStyleManager>()) {}

CPreviewGenerator::CPreviewGenerator(void* arena, uint64_t size) {
    const SPreviewGeneratorLayout layout = SPreviewGeneratorLayout::For(arena, size);
    if (!layout.valid) {
        // Carving anyway would put the work arena (or the pyramid) past the
        // block's end. The object stays usable for profiles, styles and
        // lenses, but has no memory to run in (HasArena tells the caller).
        std::printf("CPreviewGenerator: processing memory of %" PRIu64 " bytes refused, more than %" PRIu64
                    " needed\n",
                    size, SPreviewGeneratorLayout::kMinimumArenaSize);
        mStyles = std::make_unique<CStyleManager>();
        return;
    }
    CarveArena(static_cast<unsigned char*>(arena), size, layout);
}

CPreviewGenerator::~CPreviewGenerator() = default;

void CPreviewGenerator::AddLensProfile(const CLensProfile& profile) { mLensDatabase.InsertLensProfile(profile); }

}  // namespace Nv::IC
