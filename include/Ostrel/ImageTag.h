#pragma once
// ImageTag: one tag of a raw image as RawImage::GetTag hands it out: its
// TIFF field type, count, inline value and byte size, its data bytes read on
// first demand, and typed readers.
//
// Copies share one state: the data is read once, on the first Data call of
// any copy, and shared. The state keeps the image open, so a tag stays
// readable after the RawImage that made it is gone. No locks: share a tag
// between threads only for reading, after its first Data call.
//
// Every member of a tag without state (default-constructed) throws
// SdkException code 19 (NotInitialized).
#include <cstdint>
#include <memory>
#include <string>

#include "Ostrel/Export.h"
#include "Ostrel/Rational.h"
#include "Ostrel/TagId.h"

namespace Nv::Ostrel {

struct ImageTagPimpl;

class OSTREL_EXPORT ImageTag {
public:
    ImageTag() = default;
    explicit ImageTag(std::shared_ptr<ImageTagPimpl> pimpl);

    TagId Id() const;
    // TIFF field type: 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL, 6 SBYTE,
    // 7 UNDEFINED, 8 SSHORT, 9 SLONG, 10 SRATIONAL, 11 FLOAT, 12 DOUBLE;
    // capture tags report 4, 11, 2 or 7 by the kind of their value.
    uint16_t Type() const;
    uint32_t Count() const;
    uint32_t Bytes() const;
    uint32_t Value() const; // meaningful when the data takes at most 4 bytes

    // The tag's Bytes() data bytes, read through the image on the first call
    // into memory from allocator (given back to it when the last holder lets
    // go) and shared by every later call and copy. Throws code 4 for a tag
    // source that has no data reader, and the core's failure when the read
    // fails (nothing is kept then).
    std::shared_ptr<unsigned char> Data(std::allocator<unsigned char> allocator = {}) const;

    // The typed readers take the first value of the tag's type from its data
    // (only a single Short or Long is taken from the inline value). They
    // throw code 15 (UnsupportedTagType) with their own text for a type they
    // do not read and for data shorter than one value.

    // Float and Double only: the first value, widened to double.
    double DoubleValue() const;
    // Ascii and Byte only: the data bytes up to the first zero byte, or all
    // of them when there is none.
    std::string StringValue() const;
    // Rational and SRational only: the first two 32-bit data words.
    Rational RationalValue() const;
    // The first value by type: Byte, Short, Long unsigned; SByte, SShort,
    // SLong signed; Ascii: the string; Rational, SRational: "n / d"; Float,
    // Double: six significant digits. Other types (Undefined among them)
    // throw code 15 "Unsupported tag type".
    std::string ToString() const;

private:
    const ImageTagPimpl& State() const;

    std::shared_ptr<ImageTagPimpl> m_Pimpl;
};

} // namespace Nv::Ostrel
