// The PGM file facade.
#include "C/Source/PgmWriter.h"
#include "Ostrel/ImageWriters.h"
#include "api/ImageWriterInput.h"
#include "api/PublicCallGuard.h"
#include "api/SdkExceptionLatest.h"

namespace Nv::Ostrel {
using Nv::OstrelC::CPgmWriter;

// There are no options and no metadata: the PGM file is written from the bitmap and core handle
// alone, inside the constructor.
PgmWriter::PgmWriter(std::string path, BitmapImage& bitmap, RawImage& image)
{
    GuardPublicCall([&] {
        // Built before Export, so an unusable bitmap or raw image throws first.
        ImageWriterInput input(bitmap, image);
        ThrowForErrorCode(CPgmWriter::Export(path.c_str(), input.Record(), input.core));
    });
}

} // namespace Nv::Ostrel
