#pragma once
// The database a file-writer facade given a MetaDataBase hands to its core
// writer: a copy of the handle's database, made by reading it only.
//
// The core writer completes the database it is given for the file it writes
// (sizes, software, colour space, GeoTIFF, ...). Given the handle's own
// database, those completions would stay there: a later file written with
// it would carry them, and two writes on two threads would replace and free
// records the other is still writing. The copy is the write's alone, so the
// handle's database is only read, by any number of writes at once, and each
// file holds the client's edits and its own completions only.
//
// Null when the handle holds no database: the core writer refuses that with
// its own code, as before.
#include <memory>

#include "Ostrel/MetaDataBase.h"
#include "metadata/MetaDataDatabase.h"

namespace Nv::Ostrel {

inline std::unique_ptr<Nv::OstrelC::CMetaDataDatabase> WriterDatabaseCopy(const MetaDataBase& metadata)
{
    const Nv::OstrelC::CMetaDataDatabase* database = metadata.Database().GetDb();
    return database ? database->Copy() : nullptr;
}

} // namespace Nv::Ostrel
