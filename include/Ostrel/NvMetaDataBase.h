#pragma once
// Handle over an image's metadata database: either a database shared with its
// other users (the image's own: every edit made through any handle is seen by
// all, the writers included) or a private one that the handle owns and
// destroys with itself.
//
// - Built on an image (a raw image handle of the flat interface): shared
//   true keeps a reference on the image and asks it for its database at
//   every use, so the handle follows a reset of the image's metadata and
//   stays safe when the client releases the image first; shared false reads
//   a private database afresh from the image's raw file. A null image gives
//   a handle without a database.
// - Never throws. A handle without a database answers Exist with false, the
//   lookups with empty NvMetaObjects, CreateXmpNamespace with false, and
//   Dump prints nothing.
// - Paths are colon-separated: "tiff:271", "norvale:0x0530",
//   "xmp:metriccalibration:C". Paths that name nothing, or are malformed,
//   give an empty NvMetaObject.
// - Moves hand the database (and its ownership) on; a handle is not copied,
//   so an owned database has exactly one owner.
// - No lock. Exist, GetMetaObject, Dump and the public writers (which write
//   a copy) only read the database and may run on several threads at once;
//   an edit (CreateMetaObject, CreateXmpNamespace, a value handle's setter)
//   runs while no other thread uses the database.
#include <memory>
#include <string>

#include "Ostrel/Export.h"
#include "Ostrel/NvMetaObject.h"

namespace Nv::OstrelC {

class CMetaDataDatabase;

class OSTREL_EXPORT NvMetaDataBase {
public:
    // A handle without a database.
    NvMetaDataBase() noexcept;
    // The image's own database (shared) or a private copy read from its raw
    // file (not shared).
    NvMetaDataBase(void* image, bool shared);
    // Shares the database (null: none); never destroys it.
    explicit NvMetaDataBase(CMetaDataDatabase* shared) noexcept;
    // Takes the database (null: none) and destroys it with the handle.
    explicit NvMetaDataBase(std::unique_ptr<CMetaDataDatabase> owned) noexcept;
    ~NvMetaDataBase();

    NvMetaDataBase(NvMetaDataBase&& other) noexcept;
    NvMetaDataBase& operator=(NvMetaDataBase&& other) noexcept;
    NvMetaDataBase(const NvMetaDataBase&) = delete;
    NvMetaDataBase& operator=(const NvMetaDataBase&) = delete;

    // The database, null when none. For a shared handle on an image, the
    // image's current database (built on first use).
    CMetaDataDatabase* GetDb() const;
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

    CMetaDataDatabase* m_Db = nullptr;
    bool m_Owns = false;
    // The image a shared handle follows (a reference is held), or null.
    void* m_Image = nullptr;
};

} // namespace Nv::OstrelC
