#pragma once
// The properties of one XMP namespace prefix, with the namespace URI that
// the packet declares for it. Text records (kind 4) only.
#include <string>

#include "metadata/MetaDataList.h"

namespace Nv::OstrelC {

class CXmpNameSpace : public CMetaDataList {
public:
    explicit CXmpNameSpace(std::string uri, bool readOnly = false)
        : CMetaDataList(MetaKind::kXmp, false, readOnly), m_Uri(std::move(uri))
    {
    }

    const std::string& GetUri() const { return m_Uri; }

    // "Start: <uri>", the entries as a list prints them, "End!".
    void Dump(int indent) const override;

    // A copy of its own class, with the URI.
    std::shared_ptr<CMetaDataList> CopyTree() const override;

private:
    std::string m_Uri;
};

} // namespace Nv::OstrelC
