#pragma once
// Handle over an image's metadata database: either a database shared with its
// other users (the image's own: every edit made through any handle is seen by
// all, the writers included) or a private one that the handle owns and
// destroys with itself.
//
// - Never throws. A handle without a database answers Exist with false, the
//   lookups with empty NvMetaObjects, CreateXmpNamespace with false, and
//   Dump prints nothing.
// - Paths are colon-separated: "tiff:271", "norvale:0x0530",
//   "xmp:metriccalibration:C". Paths that name nothing, or are malformed,
//   give an empty NvMetaObject.
// - Moves hand the database (and its ownership) on; a handle is not copied,
//   so an owned database has exactly one owner.
// - No lock: one database is used from one thread at a time.
#include <memory>
#include <string>

#include "Ostrel/Export.h"
#include "Ostrel/NvMetaObject.h"

namespace Nv::OstrelC {

class CMetaDataDatabaseBase;

class OSTREL_EXPORT NvMetaDataBase {
public:
    // A handle without a database.
    NvMetaDataBase() noexcept;
    // Shares the database (null: none); never destroys it.
    explicit NvMetaDataBase(CMetaDataDatabaseBase* shared) noexcept;
    // Takes the database (null: none) and destroys it with the handle.
    explicit NvMetaDataBase(std::unique_ptr<CMetaDataDatabaseBase> owned) noexcept;
    ~NvMetaDataBase();

    NvMetaDataBase(NvMetaDataBase&& other) noexcept;
    NvMetaDataBase& operator=(NvMetaDataBase&& other) noexcept;
    NvMetaDataBase(const NvMetaDataBase&) = delete;
    NvMetaDataBase& operator=(const NvMetaDataBase&) = delete;

    // The database, null when none.
    CMetaDataDatabaseBase* GetDb() const { return m_Db; }
    // Whether the handle destroys the database with itself.
    bool OwnsDb() const { return m_Owns; }

    // Prints the database's lists to standard output.
    void Dump() const;
    // True when the path ends on a list (the empty path included) or names a
    // present value.
    bool Exist(const std::string& path) const;
    // The value the path names, or an empty handle.
    NvMetaObject GetMetaObject(const std::string& path) const;
    // As GetMetaObject, but a missing value of a list of values is made
    // (UNDEFINED with count 0, or an empty text in an XMP namespace) and
    // filed under the path's last part.
    NvMetaObject CreateMetaObject(const std::string& path);

    // Adds an empty XMP namespace (writable, the given URI) under the prefix,
    // addressable as "xmp:<prefix>:<property>". False, changing nothing, when
    // the database has no XMP packet, the prefix is taken, or the prefix or
    // URI could not be written into a packet (the prefix must be an XML name
    // without ':'; the URI must not be empty).
    bool CreateXmpNamespace(const std::string& prefix, const std::string& uri);

private:
    void Release() noexcept;

    CMetaDataDatabaseBase* m_Db = nullptr;
    bool m_Owns = false;
};

} // namespace Nv::OstrelC
