// Text form of a tag-number key.
#include "metadata/MetaKey.h"

namespace Nv::OstrelC {

std::string CMetaKeyInteger::id() const
{
    return std::to_string(m_Id);
}

} // namespace Nv::OstrelC
