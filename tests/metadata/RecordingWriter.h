#pragma once
// A serialiser for tests that notes every call of the list walk as a line:
// "start <name>", "value <list> <key>", "end <name>".
#include <string>
#include <vector>

#include "metadata/MetaDataWriter.h"

namespace Nv::OstrelC::Testing {

class RecordingWriter : public CMetaDataWriter {
public:
    bool WriteListStart(const std::string& name, CMetaDataList&) override
    {
        calls.push_back("start " + name);
        return true;
    }
    bool WriteListEnd(const std::string& name, CMetaDataList&) override
    {
        calls.push_back("end " + name);
        return true;
    }
    bool Write(const std::string& listName, const std::string& key, CMetaDataBaseClass&) override
    {
        calls.push_back("value " + listName + " " + key);
        return true;
    }

    std::vector<std::string> calls;
};

} // namespace Nv::OstrelC::Testing
