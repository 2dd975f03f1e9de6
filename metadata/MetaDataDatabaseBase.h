#pragma once
// An image's metadata tree: a root list (kind 0) holding the named lists,
// and a registry of prototype values from which values created by path get
// their class, one prototype per list kind.
//
// Values are addressed by colon-separated paths (MetaDataPath.h). Nothing
// here throws or records an error: paths that name nothing give false or
// null. The database has no lock: the const calls, Exist and lookups without
// create only read it and may run on several threads together; any change
// must run alone.
#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "metadata/MetaDataBaseClass.h"
#include "metadata/MetaDataList.h"
#include "metadata/MetaObject.h"

namespace Nv::OstrelC {

class CMetaDataWriter;

class CMetaDataDatabaseBase : public CMetaObject {
public:
    CMetaDataDatabaseBase();
    ~CMetaDataDatabaseBase() override;
    CMetaDataDatabaseBase(const CMetaDataDatabaseBase&) = delete;
    CMetaDataDatabaseBase& operator=(const CMetaDataDatabaseBase&) = delete;

    // Keeps a copy of the prototype for the kind; a kind that has one keeps
    // it, and "Key is already here" is printed.
    template <std::derived_from<CMetaDataBaseClass> T>
    void RegisterMetaType(std::uint32_t kind, const T& prototype)
    {
        RegisterPrototype(kind, std::make_unique<T>(prototype));
    }

    // The prototype registered for the kind, or null.
    const CMetaDataBaseClass* GetPrototype(std::uint32_t kind) const;

    // True when the path ends on a list (the empty path included) or
    // addresses a present value.
    bool Exist(const std::string& path);

    // The value the path addresses, or null (also for a path that ends on a
    // list). With create, a missing value is made from the prototype of the
    // list's kind and inserted under the leaf's key (a tag key for a number,
    // a name key otherwise); still null when the list has no prototype or
    // refuses the record (the root, or any list holding sub-lists). Null as
    // well when the value is not a T.
    template <std::derived_from<CMetaDataBaseClass> T = CMetaDataBaseClass>
    T* LookupObjectPath(const std::string& path, bool create)
    {
        return dynamic_cast<T*>(LookupValue(path, create));
    }

    // A named list of the root, replacing one of that name.
    template <std::derived_from<CMetaDataList> L>
    L* Insert(const std::string& name, std::shared_ptr<L> list)
    {
        return m_Root.Insert(name, std::move(list));
    }

    CMetaDataList& GetRoot() { return m_Root; }
    const CMetaDataList& GetRoot() const { return m_Root; }

    // The root's walk under the empty name: the writable named lists in name
    // order (exif, geotiff, gps, norvale, tiff, xmp), bracketed by the
    // root's own WriteListStart/WriteListEnd.
    void Write(CMetaDataWriter& writer) override;

    // The root's entries as a list prints them.
    void Dump(int indent) const override;

protected:
    // Makes this database a copy of other: the same prototypes (fresh empty
    // values of their classes) and a copy of its tree (CMetaDataList::
    // CopyTree: new lists, shared values). Only reads other.
    void CopyTreeFrom(const CMetaDataDatabaseBase& other);

private:
    void RegisterPrototype(std::uint32_t kind, std::unique_ptr<CMetaDataBaseClass> prototype);
    CMetaDataBaseClass* LookupValue(const std::string& path, bool create);

    std::map<std::uint32_t, std::unique_ptr<CMetaDataBaseClass>> m_Registry;
    CMetaDataList m_Root;
};

} // namespace Nv::OstrelC
