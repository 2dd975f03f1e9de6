#pragma once
// The metadata a client edits once and hands to several file writers.
//
// - shared true: the raw image's own database; every edit changes what the
//   image itself carries, and goes into every file written with it.
// - shared false: a fresh database read from the image's raw file and owned
//   by this object; edits go only into the files written with it.
// - A writer given the object completes a copy of its database for the file
//   (sizes, software, colour space, GeoTIFF, ...) and writes the copy: the
//   database is only read, so it keeps what the raw file and the client's
//   edits put there, and no file carries another write's completions.
// - Built on an empty RawImage the object holds no database, and a writer
//   given it fails (code 35).
//
// Threads: writers on several threads may share one database (one object,
// or several shared objects on the same image), beside readers on other
// threads calling Exist, GetMetaObject and Dump of Database() and the
// getters of the value handles these give; all of them only read it. The
// client's job: an edit (CreateMetaObject, CreateXmpNamespace, a setter of a
// value handle) runs while no other thread uses the database, a write
// included, and so does a run on the image whose own database it is: with
// geometric, light fall-off or chromatic-aberration correction on and no
// calibration in the recipe or loaded by the user, a decode, a conversion
// or a flat canvas query (RawImage_GetCanvasSize) reads the image's
// metric-calibration values from it. And the object is not moved, assigned or destroyed while
// another thread uses it.
//
// The object keeps the raw image's state alive (the core image and, for an
// image read from memory, the caller's block), so it stays usable after the
// RawImage it was built on is gone. It can be moved, not copied: a private
// database has exactly one owner.
#include <memory>

#include "Ostrel/Export.h"
#include "Ostrel/NvMetaDataBase.h"
#include "Ostrel/RawImage.h"

namespace Nv::Ostrel {

struct RawImagePimpl;

class OSTREL_EXPORT MetaDataBase {
public:
    MetaDataBase(RawImage& image, bool shared);
    ~MetaDataBase();

    MetaDataBase(MetaDataBase&& other) noexcept;
    MetaDataBase& operator=(MetaDataBase&& other) noexcept;
    MetaDataBase(const MetaDataBase&) = delete;
    MetaDataBase& operator=(const MetaDataBase&) = delete;

    // The database handle, for edits (GetMetaObject, CreateMetaObject, ...).
    Nv::OstrelC::NvMetaDataBase& Database() { return m_Database; }
    const Nv::OstrelC::NvMetaDataBase& Database() const { return m_Database; }

private:
    // Declared first: released after the database handle that uses it.
    std::shared_ptr<RawImagePimpl> m_Image;
    Nv::OstrelC::NvMetaDataBase m_Database;
};

} // namespace Nv::Ostrel
