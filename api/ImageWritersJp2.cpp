// The JPEG 2000 file facade.
#include "C/Source/Jp2Writer.h"
#include "Ostrel/ImageWriters.h"
#include "api/ImageWriterInput.h"
#include "api/PublicCallGuard.h"
#include "api/SdkExceptionLatest.h"
#include "api/WriterDatabaseCopy.h"

namespace Nv::Ostrel {
using Nv::OstrelC::CJp2Writer;

// The file is written inside the constructor; any failure leaves as an SdkException from it, and
// no writer object results.
Jp2Writer::Jp2Writer(std::string path, BitmapImage& bitmap, RawImage& image, Jp2Config& options)
{
    GuardPublicCall([&] {
        // input must live past Export, because Record() points into the packed copy it holds.
        ImageWriterInput input(bitmap, image);
        ThrowForErrorCode(CJp2Writer().Export(path.c_str(), input.Record(), input.core, &options));
    });
}

Jp2Writer::Jp2Writer(std::string path, BitmapImage& bitmap, RawImage& image, MetaDataBase& metadata,
                     Jp2Config& options)
{
    GuardPublicCall([&] {
        ImageWriterInput input(bitmap, image);
        // Copied only after the input checks have passed, and kept until Export returns.
        const auto database = WriterDatabaseCopy(metadata);
        ThrowForErrorCode(CJp2Writer().Export(path.c_str(), input.Record(), input.core, database.get(), &options));
    });
}

} // namespace Nv::Ostrel
