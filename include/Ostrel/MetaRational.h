#pragma once
// The two rational element types of metadata values (RATIONAL and SRATIONAL
// fields), as NvMetaObject hands them out and takes them.
//
// Stored as the numerator's four bytes followed by the denominator's, in
// host byte order.
#include <cstdint>

namespace Nv::OstrelC {

struct CURational {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 0;
    bool operator==(const CURational& other) const
    {
        return numerator == other.numerator && denominator == other.denominator;
    }
    bool operator!=(const CURational& other) const { return !(*this == other); }
};

struct CSRational {
    std::int32_t numerator = 0;
    std::int32_t denominator = 0;
    bool operator==(const CSRational& other) const
    {
        return numerator == other.numerator && denominator == other.denominator;
    }
    bool operator!=(const CSRational& other) const { return !(*this == other); }
};

static_assert(sizeof(CURational) == 8 && sizeof(CSRational) == 8);

} // namespace Nv::OstrelC
