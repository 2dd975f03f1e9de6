#pragma once
// A whole XMP packet: one CXmpNameSpace per prefix, and the packet's head
// (header, x:xmpmeta and rdf:RDF start tags) and tail texts, which the
// writer puts back around the namespaces unchanged.
#include <string>

#include "metadata/MetaDataList.h"

namespace Nv::OstrelC {

class CXmpFile : public CMetaDataList {
public:
    CXmpFile(std::string head, std::string tail, bool readOnly = false)
        : CMetaDataList(MetaKind::kXmp, false, readOnly), m_Head(std::move(head)), m_Tail(std::move(tail))
    {
    }

    const std::string& GetHead() const { return m_Head; }
    const std::string& GetTail() const { return m_Tail; }
    void SetHead(std::string head) { m_Head = std::move(head); }
    void SetTail(std::string tail) { m_Tail = std::move(tail); }

    // "Start: <head>", the entries as a list prints them, "End: <tail>".
    void Dump(int indent) const override;

    // A copy of its own class, with the packet texts.
    std::shared_ptr<CMetaDataList> CopyTree() const override;

private:
    std::string m_Head;
    std::string m_Tail;
};

} // namespace Nv::OstrelC
