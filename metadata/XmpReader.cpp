// ParseXmp: the packet wrapper, then the descriptions one after another.
#include "metadata/XmpReader.h"

#include <memory>

#include "metadata/MetaDataDatabaseBase.h"
#include "metadata/MetaDataRecord.h"
#include "metadata/XmpFile.h"
#include "metadata/XmpNameSpace.h"
#include "metadata/XmpParserText.h"

namespace Nv::OstrelC {

InternalReadFromXRQFile::InternalReadFromXRQFile(CMetaDataDatabaseBase* database, CaptureImage* image)
    : m_Database(database), m_Image(image)
{
}

bool InternalReadFromXRQFile::ParseXmp(const std::string& text)
{
    if (!m_Database)
        return false;
    // Every later view points into collapsed, which lives until the function returns.
    const std::string collapsed = XmpText::CollapseWhiteSpace(text);

    // The wrapper is read from both ends towards the descriptions; nothing is
    // stored unless all of it is there.
    std::string header, trailer, metaStart, metaEnd, rdfStart, rdfEnd;
    // Each step strips one layer, alternately from the front and the back, and a failure skips the
    // rest.
    std::optional<std::string_view> rest = ParsePreXmpPacket(collapsed, header);
    if (rest)
        rest = ParsePostXmpPacket(*rest, trailer);
    if (rest)
        rest = ParsePreXmpMeta(*rest, metaStart);
    if (rest)
        rest = ParsePostXmpMeta(*rest, metaEnd);
    if (rest)
        rest = ParsePreXmpMainRdf(*rest, rdfStart);
    if (rest)
        rest = ParsePostXmpMainRdf(*rest, rdfEnd);
    if (!rest)
        return false;

    // The head gets the header with both start tags; the trailer is not part of the tail.
    CXmpFile* file =
        m_Database->Insert("xmp", std::make_shared<CXmpFile>(header + metaStart + rdfStart, rdfEnd + metaEnd));
    if (!file)
        return false;

    std::string_view body = *rest;
    for (;;) {
        body = XmpText::TrimLeft(body);
        if (body.empty())
            return true;
        std::string prefix, uri;
        bool hasBody = false;
        rest = ParsePreDescription(body, prefix, uri, hasBody);
        if (!rest)
            return false;
        body = *rest;
        CXmpNameSpace* space = file->Insert(prefix, std::make_shared<CXmpNameSpace>(uri));
        if (!space)
            return false;
        // An empty description leaves an empty namespace and has no end tag to read.
        if (!hasBody)
            continue;
        for (;;) {
            std::string name, value;
            rest = ParseVariable(body, prefix, name, value);
            if (!rest)
                return false;
            body = *rest;
            // An empty name ends the properties; the end tag is then required, so a description
            // missing it rejects the packet.
            if (name.empty())
                break;
            space->Insert(CXmpData(name, value, false));
        }
        rest = ParsePostDescription(body);
        if (!rest)
            return false;
        body = *rest;
    }
}

} // namespace Nv::OstrelC
