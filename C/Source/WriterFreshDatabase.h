#pragma once
// The database that the JPEG and JPEG 2000 writers use when the caller gives
// none: a private one read afresh from the source image's raw file, so that
// the write's completions never reach the image's own database.
#include <memory>

namespace Nv::OstrelC {

class CMetaDataDatabase;

struct FreshDatabaseDeleter {
    void operator()(CMetaDataDatabase* database) const;
};
using FreshDatabase = std::unique_ptr<CMetaDataDatabase, FreshDatabaseDeleter>;

// Null for a null source image (the write then refuses the missing database).
FreshDatabase MakeFreshDatabase(void* sourceImage);

} // namespace Nv::OstrelC
