#pragma once
// The conversions of the engine's value ranges into the recipe's published
// range types: field by field, floats kept as floats (ConvertValueRangeF) or
// widened to doubles, ints copied. Constant expressions, so that the
// published ranges built with them are constant-initialised.
#include "Ostrel/ValueTypes.h"
#include "engine/foundation/ValueRange.h"

namespace Nv::Ostrel {

constexpr FloatRange ConvertValueRangeF(Nv::IC::ValueRange range)
{
    return FloatRange{range.minimum, range.maximum, range.defaultValue};
}

constexpr DoubleRange ConvertValueRange(Nv::IC::ValueRange range)
{
    return DoubleRange{double(range.minimum), double(range.maximum), double(range.defaultValue)};
}

constexpr IntRange ConvertValueRange(Nv::IC::ValueRangeI range)
{
    return IntRange{range.minimum, range.maximum, range.defaultValue};
}

} // namespace Nv::Ostrel
