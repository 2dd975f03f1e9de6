// The recipe applied to an image: a conversion into memory from the default
// allocator.
#include "Ostrel/ConvertConfig.h"
#include "Ostrel/RawImage.h"

namespace Nv::Ostrel {

BitmapImage ConvertConfig::ApplyTo(const RawImage& image, BitmapImage* mask, bool waitForBusyICE) const
{
    return image.Convert(*this, std::allocator<unsigned char>(), mask, waitForBusyICE);
}

} // namespace Nv::Ostrel
