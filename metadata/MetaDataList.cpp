// Insertion, lookup, the serialiser walk, the dump and the copy of a metadata
// list.
#include "metadata/MetaDataList.h"

#include <cstdio>

#include "metadata/MetaDataWriter.h"

namespace Nv::OstrelC {

CMetaDataList::CMetaDataList(std::uint32_t kind, bool mixed, bool readOnly)
    : CMetaDataListBaseClass(readOnly), m_Kind(kind), m_Mixed(mixed)
{
}

bool CMetaDataList::Insert(const CMetaDataRecord& record)
{
    // An unmixed list holds one sort of entry only: once it has a sub-list, every record is
    // refused, and InsertList applies the same rule the other way round.
    if (!m_Lists.empty() && !m_Mixed)
        return false;
    if (record.GetKind() != m_Kind)
        return false;
    // A record without a value or a valid key would be written as garbage
    // (an empty or all-ones tag); the loaders use such records to mean
    // "nothing loaded".
    if (!record.GetValue() || !record.GetKey() || !record.GetKey()->isValid())
        return false;
    // The record is filed under its key's text, so tag 271 goes under "271" and replaces any value
    // already there. Because of that, "1000" sorts before "271".
    m_Records[record.GetKey()->id()] = record.GetValue();
    return true;
}

bool CMetaDataList::InsertList(const std::string& name, std::shared_ptr<CMetaDataList> list)
{
    // This mirrors the check in Insert: an unmixed list that already holds records takes no
    // sub-list.
    if (!m_Records.empty() && !m_Mixed)
        return false;
    // An unnamed sub-list could never be reached by a path.
    if (!list || name.empty())
        return false;
    m_Lists[name] = std::move(list);
    return true;
}

CMetaDataList* CMetaDataList::LookupList(const char* name) const
{
    if (!name || !*name)
        return nullptr;
    auto it = m_Lists.find(name);
    return it == m_Lists.end() ? nullptr : it->second.get();
}

CMetaDataBaseClass* CMetaDataList::Lookup(unsigned tag) const
{
    // This renders the tag the same way CMetaKeyInteger::id does, so Lookup(271) finds a record
    // inserted with tag 271.
    return Lookup(std::to_string(tag));
}

CMetaDataBaseClass* CMetaDataList::Lookup(const std::string& name) const
{
    if (name.empty())
        return nullptr;
    auto it = m_Records.find(name);
    return it == m_Records.end() ? nullptr : it->second.get();
}

CMetaDataBaseClass* CMetaDataList::Lookup(const char* listName, int tag) const
{
    const CMetaDataList* list = LookupList(listName);
    // A negative tag wraps when cast: -1 becomes 4294967295, which is the text of the invalid tag.
    return list ? list->Lookup(static_cast<unsigned>(tag)) : nullptr;
}

void CMetaDataList::Write(const std::string& name, CMetaDataWriter& writer)
{
    // The walk runs in a fixed order: the start bracket, then the sub-lists under their own names,
    // then the values under this list's name, then the end bracket.
    writer.WriteListStart(name, *this);
    for (auto& [listName, list] : m_Lists)
        if (list && list->IsWritable())
            list->Write(listName, writer);
    for (auto& [key, value] : m_Records)
        if (value && value->IsWritable())
            writer.Write(name, key, *value);
    writer.WriteListEnd(name, *this);
}

void CMetaDataList::DumpEntries(int indent) const
{
    // A negative indent counts as 0. "%*s" with an empty string prints that many spaces, so indent
    // 2 gives 4 spaces.
    const int spaces = 2 * (indent > 0 ? indent : 0);
    for (const auto& [name, list] : m_Lists) {
        std::printf("%*s%s = ", spaces, "", name.c_str());
        if (list)
            list->Dump(indent + 1);
        std::printf("\n");
    }
    for (const auto& [key, value] : m_Records) {
        std::printf("%*s%s = ", spaces, "", key.c_str());
        if (value)
            value->Dump(indent + 1);
        std::printf("\n");
    }
}

void CMetaDataList::Dump(int indent) const
{
    // Dump only forwards to DumpEntries, so that subclasses can wrap the same entries.
    DumpEntries(indent);
}

std::shared_ptr<CMetaDataList> CMetaDataList::CopyTree() const
{
    return CopyTreeOf(*this);
}

void CMetaDataList::CopySubLists()
{
    // The copy made by CopyTreeOf still points at this list's sub-lists. Replacing each one with
    // its own CopyTree makes every depth fresh, while the values stay shared.
    for (auto& entry : m_Lists)
        if (entry.second)
            entry.second = entry.second->CopyTree();
}

} // namespace Nv::OstrelC
