// Curve: n zeroed samples.
#include "Ostrel/Curve.h"

#include "Ostrel/SdkException.h"
#include "api/ApiErrorTexts.h"
#include "api/PublicCallGuard.h"

namespace Nv::Ostrel {

Curve::Curve(int n) {
    // No curve has fewer than no samples; the text is that of the sampling,
    // whose size request this usually is.
    if (n < 0) throw SdkException(ErrorCode::InvalidConfigurationInput, ApiText::kFailedToGenerateLut, "", -1);
    GuardPublicCall([&] {
        x.assign(static_cast<size_t>(n), 0.0);
        y.assign(static_cast<size_t>(n), 0.0);
    });
}

} // namespace Nv::Ostrel
