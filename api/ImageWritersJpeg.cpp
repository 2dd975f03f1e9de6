// The JPEG file facade.
#include "C/Source/JpegWriter.h"
#include "Ostrel/ImageWriters.h"
#include "api/ImageWriterInput.h"
#include "api/PublicCallGuard.h"
#include "api/SdkExceptionLatest.h"
#include "api/WriterDatabaseCopy.h"

namespace Nv::Ostrel {
using Nv::OstrelC::CJpegWriter;

// Writing happens in the constructor; a failing core code or input check leaves as an
// SdkException.
JpegWriter::JpegWriter(std::string path, BitmapImage& bitmap, RawImage& image, JpegConfig& options)
{
    GuardPublicCall([&] {
        ImageWriterInput input(bitmap, image);
        // WriteJpeg is called as a static member, so no core writer object is made.
        ThrowForErrorCode(CJpegWriter::WriteJpeg(path.c_str(), input.Record(), input.core, &options));
    });
}

JpegWriter::JpegWriter(std::string path, BitmapImage& bitmap, RawImage& image, MetaDataBase& metadata,
                       JpegConfig& options)
{
    GuardPublicCall([&] {
        ImageWriterInput input(bitmap, image);
        // database must outlive WriteJpeg, which reads it through the raw pointer from get().
        const auto database = WriterDatabaseCopy(metadata);
        ThrowForErrorCode(CJpegWriter::WriteJpeg(path.c_str(), input.Record(), input.core, database.get(), &options));
    });
}

} // namespace Nv::Ostrel
