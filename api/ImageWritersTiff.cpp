// The TIFF file facade.
#include "C/Source/TiffWriter.h"
#include "Ostrel/ImageWriters.h"
#include "api/ImageWriterInput.h"
#include "api/PublicCallGuard.h"
#include "api/SdkExceptionLatest.h"
#include "api/WriterDatabaseCopy.h"

namespace Nv::Ostrel {
using Nv::OstrelC::CTiffWriter;

// The four overloads combine a narrow or wide path with or without metadata; each writes the file
// in the constructor.
TiffWriter::TiffWriter(std::string path, BitmapImage& bitmap, RawImage& image, MetaDataBase& metadata,
                       TiffConfig& options)
{
    GuardPublicCall([&] {
        ImageWriterInput input(bitmap, image);
        // Made after input, so a failed bitmap or raw image check never copies the metadata; it
        // lives until WriteTiff returns.
        const auto database = WriterDatabaseCopy(metadata);
        ThrowForErrorCode(CTiffWriter().WriteTiff(path.c_str(), input.Record(), input.core, database.get(), &options));
    });
}

// Here path.c_str() yields a wide string, so the wide form of WriteTiff is chosen.
TiffWriter::TiffWriter(std::wstring path, BitmapImage& bitmap, RawImage& image, MetaDataBase& metadata,
                       TiffConfig& options)
{
    GuardPublicCall([&] {
        ImageWriterInput input(bitmap, image);
        const auto database = WriterDatabaseCopy(metadata);
        ThrowForErrorCode(CTiffWriter().WriteTiff(path.c_str(), input.Record(), input.core, database.get(), &options));
    });
}

TiffWriter::TiffWriter(std::string path, BitmapImage& bitmap, RawImage& image, TiffConfig& options)
{
    GuardPublicCall([&] {
        ImageWriterInput input(bitmap, image);
        // A fresh CTiffWriter is made for each call and dropped when the statement ends.
        ThrowForErrorCode(CTiffWriter().WriteTiff(path.c_str(), input.Record(), input.core, &options));
    });
}

// Wide path with no metadata; otherwise the same as the narrow form above.
TiffWriter::TiffWriter(std::wstring path, BitmapImage& bitmap, RawImage& image, TiffConfig& options)
{
    GuardPublicCall([&] {
        ImageWriterInput input(bitmap, image);
        ThrowForErrorCode(CTiffWriter().WriteTiff(path.c_str(), input.Record(), input.core, &options));
    });
}

} // namespace Nv::Ostrel
