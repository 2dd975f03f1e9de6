// The database handle: shared or owned database, lookups by path into value
// handles, and the dump.
#include "Ostrel/NvMetaDataBase.h"

#include <exception>
#include <utility>

#include "C/Source/CaptureImage.h"
#include "metadata/MetaDataBaseClass.h"
#include "metadata/MetaDataDatabase.h"
#include "metadata/MetaDataPath.h"

namespace Nv::OstrelC {

namespace {

// The database hands out plain pointers; the value handle wants the list's own
// shared pointer so that it stays valid when the value is later replaced in its
// list or the database goes away. The path is walked again to reach the list
// that files the value.
std::shared_ptr<CMetaDataBaseClass> OwningPointer(CMetaDataDatabaseBase& db, const std::string& path,
                                                  const CMetaDataBaseClass* value)
{
    if (!value)
        return nullptr;
    const SMetaPathTarget target = WalkMetaPath(db.GetRoot(), path);
    const auto& records = target.list->GetRecords();
    const auto it = records.find(target.leaf.keyText);
    if (it == records.end() || it->second.get() != value)
        return nullptr;
    return it->second;
}

} // namespace

NvMetaDataBase::NvMetaDataBase() noexcept = default;

NvMetaDataBase::NvMetaDataBase(void* image, bool shared)
{
    auto* capture = static_cast<CaptureImage*>(image);
    if (!capture)
        return;
    if (shared) {
        // The image's database is replaced by a reset and dies with the
        // image: the handle keeps the image and asks it at every use.
        capture->Retain();
        m_Image = capture;
        return;
    }
    try {
        auto db = std::make_unique<CMetaDataDatabase>();
        db->RegisterInternalTypes();
        db->PopulateFromCaptureImage(*capture);
        m_Db = db.release();
        m_Owns = true;
    } catch (const std::exception&) {
        // Out of memory: a handle without a database.
    }
}

NvMetaDataBase::NvMetaDataBase(CMetaDataDatabase* shared) noexcept : m_Db(shared), m_Owns(false) {}

NvMetaDataBase::NvMetaDataBase(std::unique_ptr<CMetaDataDatabase> owned) noexcept
    : m_Db(owned.release()), m_Owns(m_Db != nullptr)
{
}

NvMetaDataBase::~NvMetaDataBase()
{
    Release();
}

NvMetaDataBase::NvMetaDataBase(NvMetaDataBase&& other) noexcept
    : m_Db(std::exchange(other.m_Db, nullptr)), m_Owns(std::exchange(other.m_Owns, false)),
      m_Image(std::exchange(other.m_Image, nullptr))
{
}

NvMetaDataBase& NvMetaDataBase::operator=(NvMetaDataBase&& other) noexcept
{
    if (this != &other) {
        Release();
        m_Db = std::exchange(other.m_Db, nullptr);
        m_Owns = std::exchange(other.m_Owns, false);
        m_Image = std::exchange(other.m_Image, nullptr);
    }
    return *this;
}

void NvMetaDataBase::Release() noexcept
{
    if (m_Owns)
        delete m_Db;
    if (m_Image)
        static_cast<CaptureImage*>(m_Image)->Release();
    m_Db = nullptr;
    m_Owns = false;
    m_Image = nullptr;
}

CMetaDataDatabase* NvMetaDataBase::GetDb() const
{
    if (m_Image)
        return static_cast<CaptureImage*>(m_Image)->GetMetaDataDatabase();
    return m_Db;
}

void NvMetaDataBase::Dump() const
{
    if (CMetaDataDatabase* db = GetDb())
        db->Dump(0);
}

bool NvMetaDataBase::Exist(const std::string& path) const
{
    CMetaDataDatabase* db = GetDb();
    return db && db->Exist(path);
}

NvMetaObject NvMetaDataBase::GetMetaObject(const std::string& path) const
{
    CMetaDataDatabase* db = GetDb();
    if (!db)
        return NvMetaObject();
    return NvMetaObject(OwningPointer(*db, path, db->LookupObjectPath(path, false)));
}

NvMetaObject NvMetaDataBase::CreateMetaObject(const std::string& path)
{
    CMetaDataDatabase* db = GetDb();
    if (!db)
        return NvMetaObject();
    return NvMetaObject(OwningPointer(*db, path, db->LookupObjectPath(path, true)));
}

} // namespace Nv::OstrelC
