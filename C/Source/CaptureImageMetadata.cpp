// The raw image's own metadata database: built on the first request, built
// afresh on reset.
#include <exception>
#include <memory>
#include <mutex>

#include "C/Source/CaptureImage.h"
#include "metadata/MetaDataDatabase.h"

namespace Nv::OstrelC {

void MetaDataDatabaseDeleter::operator()(CMetaDataDatabase* database) const
{
    delete database;
}

ErrorCode CaptureImage::PopulateMetaDataDb()
{
    // The old tree goes first: value handles keep their own values alive,
    // and shared database handles ask the image again at each use.
    m_MetaDataDatabase.reset();
    try {
        std::unique_ptr<CMetaDataDatabase, MetaDataDatabaseDeleter> database(new CMetaDataDatabase);
        database->RegisterInternalTypes();
        database->PopulateFromCaptureImage(*this);
        m_MetaDataDatabase = std::move(database);
    } catch (const std::exception&) {
        // Out of memory: the image stays without a database and the next
        // request tries again.
    }
    return ErrorCode::Success;
}

CMetaDataDatabase* CaptureImage::GetMetaDataDatabase()
{
    std::lock_guard<std::mutex> lock(m_MetaDataMutex);
    if (!m_MetaDataDatabase)
        PopulateMetaDataDb();
    return m_MetaDataDatabase.get();
}

ErrorCode CaptureImage::ResetMetaDataDataBase()
{
    std::lock_guard<std::mutex> lock(m_MetaDataMutex);
    return PopulateMetaDataDb();
}

} // namespace Nv::OstrelC
