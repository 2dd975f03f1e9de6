// The in-place corrections of a Bayer image: each hands the core's Bayer
// modifiers copies of the records pointing at the bitmaps' pixel blocks and
// runs them on the SDK object's worker pool.
#include <exception>

#include "C/Source/C_NvBayerModifier.h"
#include "C/Source/C_SdkManager.h"
#include "C/Source/ErrorCodesMessages.h"
#include "Ostrel/BitmapImage.h"
#include "Ostrel/SdkException.h"
#include "api/BitmapImagePimpl.h"
#include "api/PublicCallGuard.h"
#include "api/SdkExceptionLatest.h"

namespace Nv::Ostrel {
namespace {
namespace Text = Nv::OstrelC::ErrorText;
using Nv::OstrelC::BitmapImageRep;

// The record of a bitmap with its pixels; throws 19 for a bitmap without
// state.
BitmapImageRep RecordOf(const BitmapBase& bitmap) {
    bitmap.ByteSize(); // refuses a bitmap without state
    const BitmapImagePimpl& state = *BitmapAccess::Pimpl(bitmap);
    BitmapImageRep rep = state.rep;
    rep.data = state.pixels.get();
    return rep;
}

BitmapImageRep RecordOfArgument(const BitmapImage* bitmap) {
    if (bitmap == nullptr) throw SdkException(ErrorCode::InvalidArgument, Text::kArgNull, "", -1);
    return RecordOf(*bitmap);
}

ThreadPool& WorkerPool() {
    try {
        return *Nv::OstrelC::Sdk::Instance()->GetThreadPool();
    } catch (const std::exception&) {
        throw SdkException(ErrorCode::UnhandledException, Text::kUnhandledCreatingSdk, "", -1);
    }
}

} // namespace

void SensorBayerOutput::Transform(float a, float b, float c, int axis) {
    GuardPublicCall([&] {
        BitmapImageRep bayer = RecordOf(*this);
        ThrowForErrorCode(Nv::OstrelC::BayerTransformPolynomial(WorkerPool(), &bayer, a, b, c, axis));
    });
}

void SensorBayerOutput::Transform(float ax, float bx, float cx, float ay, float by, float cy) {
    GuardPublicCall([&] {
        BitmapImageRep bayer = RecordOf(*this);
        ThrowForErrorCode(Nv::OstrelC::BayerTransformPolynomial(WorkerPool(), &bayer, ax, bx, cx, ay, by, cy));
    });
}

void SensorBayerOutput::GainAndOffset(BitmapImage* gain, BitmapImage* offset) {
    GuardPublicCall([&] {
        BitmapImageRep bayer = RecordOf(*this);
        BitmapImageRep gainRep = RecordOfArgument(gain);
        BitmapImageRep offsetRep = RecordOfArgument(offset);
        ThrowForErrorCode(Nv::OstrelC::BayerGainAndOffset(WorkerPool(), &bayer, &gainRep, &offsetRep));
    });
}

void SensorBayerOutput::OverwriteData(BitmapImage* reference) {
    GuardPublicCall([&] {
        BitmapImageRep bayer = RecordOf(*this);
        BitmapImageRep referenceRep = RecordOfArgument(reference);
        ThrowForErrorCode(Nv::OstrelC::BayerOverwriteData(&bayer, &referenceRep));
    });
}

} // namespace Nv::Ostrel
