#pragma once
// Type conversions that a TIFF serialiser can apply to a value before writing
// it (TiffAndExifAndGpsBinaryWriter::SetConverter); the binary writer
// registers ConvertToRational for LensSpecification (42034). Each fills
// target from source and answers whether target now holds the converted
// value; a conversion that cannot be made faithfully (a value out of the
// target type's range, a text or opaque bytes asked to become a number)
// answers false, and the record is then left out.
#include <cstdint>

namespace Nv::OstrelC {

class CBinaryMetaData;

using MetaConverter = bool (*)(const CBinaryMetaData* source, CBinaryMetaData* target);

// True for the types ConvertToShort reads as numbers: SHORT, LONG, SSHORT,
// SLONG, FLOAT and DOUBLE.
bool IsCastableType(int type);

// ConvertToShort for SHORT (3), ConvertToRational for RATIONAL (5),
// ConvertToUndefined for UNDEFINED (7), CopyMetaValue for any other type.
MetaConverter GetConvertMeta(int requiredType);

// The flags, type, count and bytes of source.
bool CopyMetaValue(const CBinaryMetaData* source, CBinaryMetaData* target);

// UNDEFINED, count = the number of bytes, the bytes; read-only false,
// writable, not disabled.
bool ConvertToUndefined(const CBinaryMetaData* source, CBinaryMetaData* target);

// A castable source becomes SHORT, one element per element it holds, each cut
// toward zero; false when one is not finite or lies outside 0 to 65535. Any
// other source is copied.
bool ConvertToShort(const CBinaryMetaData* source, CBinaryMetaData* target);

// A RATIONAL source is copied. Whole-number sources (BYTE, SHORT, LONG and
// their signed forms) become n/1; FLOAT and DOUBLE sources become
// trunc(v x 1000000)/1000000, with a smaller power of ten as denominator when
// the numerator would not fit 32 bits; an SRATIONAL of non-negative parts
// keeps its parts. False for negative or non-finite numbers, numbers of 2^32
// or more, a zero SRATIONAL denominator, and for ASCII and UNDEFINED sources,
// which are not numbers.
bool ConvertToRational(const CBinaryMetaData* source, CBinaryMetaData* target);

} // namespace Nv::OstrelC
