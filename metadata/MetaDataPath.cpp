// Walking a colon-separated metadata path and reading its leaf.
#include "metadata/MetaDataPath.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "metadata/MetaDataList.h"

namespace Nv::OstrelC {

SMetaPathLeaf ParseMetaPathLeaf(const std::string& part)
{
    SMetaPathLeaf leaf;
    if (part.empty())
        return leaf;
    const unsigned char first = static_cast<unsigned char>(part[0]);
    // Any part that starts like a number is treated as a tag, even if it cannot be parsed as one.
    const bool numeric = std::isdigit(first) || first == '+' || first == '-' || std::isspace(first);
    if (!numeric) {
        leaf.kind = SMetaPathLeaf::eName;
        leaf.keyText = part;
        return leaf;
    }
    // strtoll would skip leading white space, so " 271" is rejected here rather than reaching tag
    // 271.
    if (std::isspace(first))
        return leaf;
    errno = 0;
    char* end = nullptr;
    // Base 0 reads C notation: "0x0530" gives 1328 and "010" gives 8. "08" stops at '8', so the
    // end check fails.
    const long long value = std::strtoll(part.c_str(), &end, 0);
    if (errno != 0 || end != part.c_str() + part.size() || value < 0 || value > 0xFFFFFFFFLL)
        return leaf;
    leaf.kind = SMetaPathLeaf::eTag;
    leaf.tag = static_cast<std::uint32_t>(value);
    // The key is re-rendered in decimal, so "0x10F" addresses the value filed under "271".
    leaf.keyText = std::to_string(leaf.tag);
    return leaf;
}

SMetaPathTarget WalkMetaPath(CMetaDataList& root, const std::string& path)
{
    SMetaPathTarget target;
    target.list = &root;
    std::istringstream parts(path);
    std::string part;
    // An empty part, as in "a::b", is refused by LookupList and becomes an eNone leaf. An empty
    // path yields no parts and ends on the root.
    while (std::getline(parts, part, ':')) {
        if (CMetaDataList* sub = target.list->LookupList(part.c_str())) {
            target.list = sub;
            continue;
        }
        target.hasLeaf = true;
        target.leaf = ParseMetaPathLeaf(part);
        break;
    }
    return target;
}

} // namespace Nv::OstrelC
