// Questions about a recipe's output that need no run: the white balance of
// a neutral spot and the size of the output canvas.
#include "C/Source/C_CaptureImage.h"
#include "C/Source/IceProcessSetup.h"
#include "Ostrel/RawImage.h"
#include "api/ConvertConfigRecord.h"
#include "api/PublicCallGuard.h"
#include "api/RawImagePimpl.h"
#include "api/SdkExceptionLatest.h"

namespace Nv::Ostrel {
namespace {
using Nv::OstrelC::IceProcessSetup;

// The whole canvas, in the form the pick and the canvas query take it.
void WholeCanvas(IceProcessSetup& setup)
{
    setup.x = 0;
    setup.y = 0;
    setup.width = -1;
    setup.height = -1;
}

} // namespace

Color RawImage::PickWhiteBalance(ConvertConfig config, Point2D point, int sampleSize) const
{
    return GuardPublicCall([&] {
        void* handle = RequireCoreHandle(*this);
        // Only what places the point on the raw frame: crop, output scaling and
        // orientation.
        const Nv::OstrelC::ConvertConfig& recipe = ConvertConfigAccess::Record(config);
        IceProcessSetup setup;
        if (recipe.crop) {
            setup.x = recipe.x;
            setup.y = recipe.y;
            setup.width = recipe.width;
            setup.height = recipe.height;
        } else {
            WholeCanvas(setup);
        }
        if (config.HasOutputScaling()) {
            setup.scale = static_cast<float>(recipe.scaleFactor);
            setup.dstWidth = recipe.dstWidth;
            setup.dstHeight = recipe.dstHeight;
        }
        setup.orientation = recipe.orientation;
        float red = 0.0f;
        float green = 0.0f;
        float blue = 0.0f;
        ThrowForErrorCode(Nv::OstrelC::RawImage_PickWhiteBalance(handle, static_cast<float>(point.x),
                                                                 static_cast<float>(point.y), sampleSize, setup, red,
                                                                 green, blue));
        return Color(red, green, blue, 1.0f);
    });
}

Size RawImage::GetCanvasSize(ConvertConfig config) const
{
    return GuardPublicCall([&] {
        void* handle = RequireCoreHandle(*this);
        // The canvas depends on the clip mode and the orientation only.
        const Nv::OstrelC::ConvertConfig& recipe = ConvertConfigAccess::Record(config);
        IceProcessSetup setup;
        WholeCanvas(setup);
        setup.canvasClip = recipe.canvasClip;
        setup.orientation = recipe.orientation;
        int width = 0;
        int height = 0;
        ThrowForErrorCode(Nv::OstrelC::RawImage_GetCanvasSize(handle, setup, &width, &height));
        return Size(width, height);
    });
}

} // namespace Nv::Ostrel
