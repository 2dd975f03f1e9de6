// Prototype registry, path lookup and creation, walk, dump and copy of a
// database.
#include "metadata/MetaDataDatabaseBase.h"

#include <cstdio>

#include "metadata/MetaDataPath.h"
#include "metadata/MetaDataRecord.h"
#include "metadata/MetaKey.h"

namespace Nv::OstrelC {

CMetaDataDatabaseBase::CMetaDataDatabaseBase() : m_Root(MetaKind::kRoot) {}

CMetaDataDatabaseBase::~CMetaDataDatabaseBase() = default;

void CMetaDataDatabaseBase::RegisterPrototype(std::uint32_t kind, std::unique_ptr<CMetaDataBaseClass> prototype)
{
    // On a duplicate kind the new prototype is not stored and is freed when the unique_ptr
    // parameter goes out of scope.
    if (m_Registry.count(kind)) {
        std::printf("Key is already here\n");
        return;
    }
    m_Registry.emplace(kind, std::move(prototype));
}

const CMetaDataBaseClass* CMetaDataDatabaseBase::GetPrototype(std::uint32_t kind) const
{
    auto it = m_Registry.find(kind);
    return it == m_Registry.end() ? nullptr : it->second.get();
}

bool CMetaDataDatabaseBase::Exist(const std::string& path)
{
    const SMetaPathTarget target = WalkMetaPath(m_Root, path);
    // No leaf means the path ended on a list, so it counts as existing.
    if (!target.hasLeaf)
        return true;
    return target.leaf.kind != SMetaPathLeaf::eNone && target.list->Lookup(target.leaf.keyText) != nullptr;
}

CMetaDataBaseClass* CMetaDataDatabaseBase::LookupValue(const std::string& path, bool create)
{
    const SMetaPathTarget target = WalkMetaPath(m_Root, path);
    if (!target.hasLeaf || target.leaf.kind == SMetaPathLeaf::eNone)
        return nullptr;
    CMetaDataList& list = *target.list;
    if (CMetaDataBaseClass* value = list.Lookup(target.leaf.keyText))
        return value;
    if (!create)
        return nullptr;
    // Values are made from the prototype of the list's own kind. RegisterInternalTypes registers
    // none for the root's kind 0, so this returns null there.
    const CMetaDataBaseClass* prototype = GetPrototype(list.GetKind());
    if (!prototype)
        return nullptr;
    std::shared_ptr<CMetaKeyBaseClass> key;
    if (target.leaf.kind == SMetaPathLeaf::eTag)
        key = std::make_shared<CMetaKeyInteger>(target.leaf.tag);
    else
        key = std::make_shared<CMetaKeyString>(target.leaf.keyText);
    if (!list.Insert(CMetaDataRecord(std::move(key), prototype->build(), list.GetKind())))
        return nullptr;
    // Both lookups go by the leaf's key text, whichever key class was built. The second lookup
    // returns the value as the list now holds it.
    return list.Lookup(target.leaf.keyText);
}

void CMetaDataDatabaseBase::Write(CMetaDataWriter& writer)
{
    m_Root.Write(std::string(), writer);
}

void CMetaDataDatabaseBase::Dump(int indent) const
{
    m_Root.Dump(indent);
}

void CMetaDataDatabaseBase::CopyTreeFrom(const CMetaDataDatabaseBase& other)
{
    // Clearing first keeps no prototype of this database that other lacks. build() gives a fresh
    // empty value of each prototype's class.
    m_Registry.clear();
    for (const auto& [kind, prototype] : other.m_Registry)
        m_Registry.emplace(kind, prototype->build());
    m_Root = *other.m_Root.CopyTree();
}

} // namespace Nv::OstrelC
