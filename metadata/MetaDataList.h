#pragma once
// Named lists of the metadata tree: values filed under their key's text, and
// named sub-lists.
//
// - A list accepts only records of its own kind, and holds either records or
//   sub-lists, unless it is mixed (no list the library builds is).
// - Both maps order by plain byte comparison, so tag keys sort as text.
// - The walk Write(name, writer) is how serialisers see the tree: the list
//   is bracketed by WriteListStart/WriteListEnd; its writable sub-lists come
//   first (each walked under its own name, anything under a non-writable
//   one is skipped), then its writable values with this list's name. The
//   read-only and disabled flags play no part in it.
// - CopyTree gives a list a write can complete on its own: every list is
//   copied, the values are shared.
#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "metadata/MetaDataBaseClass.h"
#include "metadata/MetaDataRecord.h"
#include "metadata/MetaObject.h"

namespace Nv::OstrelC {

class CMetaDataWriter;

// Hooks of every list; the base does nothing.
class CMetaDataListBaseClass : public CMetaObject {
public:
    using CMetaObject::CMetaObject;
    using CMetaObject::Write;

    virtual void StartList() {}
    virtual void EndList() {}
    virtual void Write(const std::string& name, CMetaDataWriter& writer)
    {
        (void)name;
        (void)writer;
    }
};

class CMetaDataList : public CMetaDataListBaseClass {
public:
    using ListMap = std::map<std::string, std::shared_ptr<CMetaDataList>>;
    using RecordMap = std::map<std::string, std::shared_ptr<CMetaDataBaseClass>>;

    explicit CMetaDataList(std::uint32_t kind, bool mixed = false, bool readOnly = false);

    std::uint32_t GetKind() const { return m_Kind; }
    bool IsMixed() const { return m_Mixed; }
    const ListMap& GetLists() const { return m_Lists; }
    const RecordMap& GetRecords() const { return m_Records; }

    // Files the record's value under its key's text, replacing a value there.
    // False (nothing changes) when the list holds sub-lists and is not mixed,
    // when the kinds differ, or when the record has no value or no valid key.
    bool Insert(const CMetaDataRecord& record);

    // Stores the list as the sub-list of that name, replacing one there, and
    // returns it; null (nothing changes) when this list holds records and is
    // not mixed, or when the list is null or the name empty.
    template <std::derived_from<CMetaDataList> L>
    L* Insert(const std::string& name, std::shared_ptr<L> list)
    {
        L* raw = list.get();
        return InsertList(name, std::move(list)) ? raw : nullptr;
    }

    // The sub-list of that name; null for a missing, null or empty name.
    CMetaDataList* LookupList(const char* name) const;

    // The value under the tag's decimal text.
    CMetaDataBaseClass* Lookup(unsigned tag) const;
    // The value under the name; null for an empty name.
    CMetaDataBaseClass* Lookup(const std::string& name) const;
    // The value under the tag's decimal text in the named sub-list.
    CMetaDataBaseClass* Lookup(const char* listName, int tag) const;

    using CMetaDataListBaseClass::Write;
    void Write(const std::string& name, CMetaDataWriter& writer) override;

    // One line per sub-list ("name = " and its Dump(indent + 1)), then one
    // per value ("key = " and its Dump(indent + 1)), each indented.
    void Dump(int indent) const override;

    // A copy of the list of its own class and flags whose sub-lists are
    // copies as well, at every depth; the values are the same objects.
    // Inserting into the copy, or into any list below it, leaves this tree as
    // it is; a value changed in place changes in both.
    virtual std::shared_ptr<CMetaDataList> CopyTree() const;

protected:
    // The entries as Dump prints them; the XMP lists wrap them.
    void DumpEntries(int indent) const;

    // CopyTree for a list of class L: the object copied, then its sub-lists.
    template <std::derived_from<CMetaDataList> L>
    static std::shared_ptr<CMetaDataList> CopyTreeOf(const L& list)
    {
        std::shared_ptr<CMetaDataList> copy = std::make_shared<L>(list);
        copy->CopySubLists();
        return copy;
    }
    // Replaces every sub-list by its CopyTree().
    void CopySubLists();

private:
    bool InsertList(const std::string& name, std::shared_ptr<CMetaDataList> list);

    std::uint32_t m_Kind;
    bool m_Mixed;
    ListMap m_Lists;
    RecordMap m_Records;
};

} // namespace Nv::OstrelC
