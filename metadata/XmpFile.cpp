// Dump and copy of an XMP packet.
#include "metadata/XmpFile.h"

#include <cstdio>

namespace Nv::OstrelC {

void CXmpFile::Dump(int indent) const
{
    std::printf("Start: %s\n", m_Head.c_str());
    DumpEntries(indent);
    std::printf("End: %s\n", m_Tail.c_str());
}

std::shared_ptr<CMetaDataList> CXmpFile::CopyTree() const
{
    return CopyTreeOf(*this);
}

} // namespace Nv::OstrelC
