// Dump and copy of an XMP namespace.
#include "metadata/XmpNameSpace.h"

#include <cstdio>

namespace Nv::OstrelC {

void CXmpNameSpace::Dump(int indent) const
{
    std::printf("Start: %s\n", m_Uri.c_str());
    DumpEntries(indent);
    std::printf("End!\n");
}

std::shared_ptr<CMetaDataList> CXmpNameSpace::CopyTree() const
{
    return CopyTreeOf(*this);
}

} // namespace Nv::OstrelC
