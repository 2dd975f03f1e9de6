// Adding an empty XMP namespace to a database through its handle.
#include "Ostrel/NvMetaDataBase.h"

#include <memory>

#include "metadata/MetaDataDatabase.h"
#include "metadata/XmpFile.h"
#include "metadata/XmpNameSpace.h"

namespace Nv::OstrelC {

namespace {

// The prefix becomes an attribute name (xmlns:prefix) and an element prefix
// in the written packet, and a path part here: it must be an XML name
// without ':' (a letter or '_' first, then letters, digits, '_', '-', '.';
// bytes beyond ASCII are taken as letters of a UTF-8 name).
bool IsXmpPrefix(const std::string& prefix)
{
    if (prefix.empty())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(prefix[i]);
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
        const bool later = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!letter && !(i > 0 && later))
            return false;
    }
    return true;
}

} // namespace

bool NvMetaDataBase::CreateXmpNamespace(const std::string& prefix, const std::string& uri)
{
    CMetaDataDatabase* db = GetDb();
    if (!db || !IsXmpPrefix(prefix) || uri.empty())
        return false;
    auto* xmp = dynamic_cast<CXmpFile*>(db->GetRoot().LookupList("xmp"));
    if (!xmp || xmp->LookupList(prefix.c_str()))
        return false;
    // Read-only false, writable, not disabled, not mixed, no entries.
    return xmp->Insert(prefix, std::make_shared<CXmpNameSpace>(uri)) != nullptr;
}

} // namespace Nv::OstrelC
