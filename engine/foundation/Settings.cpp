#include "engine/foundation/Settings.h"

namespace Nv::IC {

Settings::Settings()
    : mColorMatrix{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f},
      // The base tone curve; its points are single-precision values.
      mFilmCurve{{0.0f, 0.0f},
                 {0.02850877f, 0.03759082f},
                 {0.07675438f, 0.14161876f},
                 {0.12280702f, 0.25602791f},
                 {0.22587720f, 0.48139665f},
                 {0.47807017f, 0.79936773f},
                 {0.60964912f, 0.88499421f},
                 {0.74122804f, 0.93991113f},
                 {0.84868419f, 0.97005266f},
                 {1.0f, 1.0f}},
      mPolynomialCoefficients{0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f} {}

// Releases the record's own containers only: the colour table stays in its
// cache and the pyramid images in theirs.
Settings::~Settings() = default;

}  // namespace Nv::IC
