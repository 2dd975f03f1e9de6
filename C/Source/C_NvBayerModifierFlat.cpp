// The exported Bayer modifiers that run on the worker pool: they fetch the
// SDK object's pool and forward to the forms that take it, inside the flat
// exception boundary (see C_NvBayerModifier.h).
#include "C/Source/C_NvBayerModifier.h"

#include "C/Source/C_SdkManager.h"
#include "C/Source/FlatCallGuard.h"
#include "C/Source/SdkError.h"

namespace Nv::OstrelC {

namespace {
constexpr const char* kUnit = ErrorUnit::kCNvBayerModifier;
ThreadPool& SdkPool() { return *Sdk::Instance()->GetThreadPool(); }
} // namespace

ErrorCode BayerTransformPolynomial(BitmapImageRep* bayer, float a, float b, float c, int axis)
{
    return GuardFlatCall(__func__, kUnit,
                         [&]() -> ErrorCode { return BayerTransformPolynomial(SdkPool(), bayer, a, b, c, axis); });
}

ErrorCode BayerTransformPolynomial(BitmapImageRep* bayer, float ax, float bx, float cx, float ay, float by, float cy)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        return BayerTransformPolynomial(SdkPool(), bayer, ax, bx, cx, ay, by, cy);
    });
}

ErrorCode BayerGainAndOffset(BitmapImageRep* bayer, BitmapImageRep* gain, BitmapImageRep* offset)
{
    return GuardFlatCall(__func__, kUnit,
                         [&]() -> ErrorCode { return BayerGainAndOffset(SdkPool(), bayer, gain, offset); });
}

} // namespace Nv::OstrelC
