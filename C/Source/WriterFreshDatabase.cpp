// A private metadata database for one write.
#include "C/Source/WriterFreshDatabase.h"

#include "C/Source/CaptureImage.h"
#include "metadata/MetaDataDatabase.h"

namespace Nv::OstrelC {

// Defined here, where CMetaDataDatabase is complete, so the header can declare the unique_ptr with
// only a forward declaration.
void FreshDatabaseDeleter::operator()(CMetaDataDatabase* database) const
{
    delete database;
}

FreshDatabase MakeFreshDatabase(void* sourceImage)
{
    if (!sourceImage)
        return nullptr;
    // Owned from creation, so the database is deleted through FreshDatabaseDeleter when the
    // returned pointer goes away.
    FreshDatabase database(new CMetaDataDatabase);
    database->RegisterInternalTypes();
    database->PopulateFromCaptureImage(*static_cast<CaptureImage*>(sourceImage));
    return database;
}

} // namespace Nv::OstrelC
