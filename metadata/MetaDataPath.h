#pragma once
// The grammar of metadata paths such as "tiff:271", "norvale:0x0530" or
// "xmp:metriccalibration:C".
//
// Parts are separated by ':'. Starting at the root, each part that names a
// sub-list of the current list enters it; the first part that does not is the
// leaf, which names a value of the list reached (parts after it are not
// read). A path without a leaf (empty, or ending after a list name) ends on
// a list.
//
// The leaf is a tag number when it starts like a number (a digit, a sign or
// white space): it must then read completely, in C notation (decimal, "0x"
// hexadecimal, leading "0" octal), as a value from 0 to 4294967295, and
// addresses the value filed under that number in decimal. Anything else
// starting like a number ("271abc", "0x", "08", "-1", " 271", a number beyond
// 32 bits) is malformed and addresses nothing, rather than silently reaching
// a different tag. A leaf that starts otherwise is a name and addresses the
// value filed under the part itself; an empty leaf addresses nothing.
#include <cstdint>
#include <string>

namespace Nv::OstrelC {

class CMetaDataList;

struct SMetaPathLeaf {
    enum EKind { eNone, eTag, eName };
    EKind kind = eNone;    // eNone: empty or malformed, addresses nothing
    std::uint32_t tag = 0; // eTag: the number
    std::string keyText;   // the text the value is filed under (eTag, eName)
};

SMetaPathLeaf ParseMetaPathLeaf(const std::string& part);

struct SMetaPathTarget {
    CMetaDataList* list = nullptr; // the list the walk ended in (never null)
    bool hasLeaf = false;          // false: the path names the list itself
    SMetaPathLeaf leaf;            // meaningful when hasLeaf
};

SMetaPathTarget WalkMetaPath(CMetaDataList& root, const std::string& path);

} // namespace Nv::OstrelC
