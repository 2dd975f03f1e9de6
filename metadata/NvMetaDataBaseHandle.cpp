// The database handle: shared or owned database, lookups by path into value
// handles, and the dump.
#include "Ostrel/NvMetaDataBase.h"

#include <utility>

#include "metadata/MetaDataBaseClass.h"
#include "metadata/MetaDataDatabaseBase.h"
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

NvMetaDataBase::NvMetaDataBase(CMetaDataDatabaseBase* shared) noexcept : m_Db(shared), m_Owns(false) {}

NvMetaDataBase::NvMetaDataBase(std::unique_ptr<CMetaDataDatabaseBase> owned) noexcept
    : m_Db(owned.release()), m_Owns(m_Db != nullptr)
{
}

NvMetaDataBase::~NvMetaDataBase()
{
    Release();
}

NvMetaDataBase::NvMetaDataBase(NvMetaDataBase&& other) noexcept
    : m_Db(std::exchange(other.m_Db, nullptr)), m_Owns(std::exchange(other.m_Owns, false))
{
}

NvMetaDataBase& NvMetaDataBase::operator=(NvMetaDataBase&& other) noexcept
{
    if (this != &other) {
        Release();
        m_Db = std::exchange(other.m_Db, nullptr);
        m_Owns = std::exchange(other.m_Owns, false);
    }
    return *this;
}

void NvMetaDataBase::Release() noexcept
{
    if (m_Owns)
        delete m_Db;
    m_Db = nullptr;
    m_Owns = false;
}

void NvMetaDataBase::Dump() const
{
    if (m_Db)
        m_Db->Dump(0);
}

bool NvMetaDataBase::Exist(const std::string& path) const
{
    return m_Db && m_Db->Exist(path);
}

NvMetaObject NvMetaDataBase::GetMetaObject(const std::string& path) const
{
    if (!m_Db)
        return NvMetaObject();
    return NvMetaObject(OwningPointer(*m_Db, path, m_Db->LookupObjectPath(path, false)));
}

NvMetaObject NvMetaDataBase::CreateMetaObject(const std::string& path)
{
    if (!m_Db)
        return NvMetaObject();
    return NvMetaObject(OwningPointer(*m_Db, path, m_Db->LookupObjectPath(path, true)));
}

} // namespace Nv::OstrelC
