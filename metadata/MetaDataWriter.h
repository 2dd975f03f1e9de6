#pragma once
// The visitor through which every serialiser sees the metadata.
//
// A list's walk (CMetaDataList::Write) brackets each list with WriteListStart
// and WriteListEnd, visits its writable sub-lists first and then hands each
// writable value to Write with the name of the list holding it (not a path)
// and the key's text. The walk ignores the results; a serialiser returns
// false only to say that it skipped something. The base does nothing.
#include <string>

namespace Nv::OstrelC {

class CMetaDataList;
class CMetaDataBaseClass;

class CMetaDataWriter {
public:
    virtual ~CMetaDataWriter() = default;

    virtual bool WriteListStart(const std::string& name, CMetaDataList& list)
    {
        (void)name;
        (void)list;
        return true;
    }

    virtual bool WriteListEnd(const std::string& name, CMetaDataList& list)
    {
        (void)name;
        (void)list;
        return true;
    }

    virtual bool Write(const std::string& listName, const std::string& key, CMetaDataBaseClass& value)
    {
        (void)listName;
        (void)key;
        (void)value;
        return true;
    }
};

} // namespace Nv::OstrelC
