#pragma once
// Root of the metadata object tree: every value, list and database is an
// NvMetaData and may be destroyed through a pointer to it.
namespace Nv::OstrelC {

class CMetaDataWriter;

class NvMetaData {
public:
    virtual ~NvMetaData() = default;

    // Always 0; kept for the shape of the interface.
    virtual int GetDataType() const { return 0; }

    // Prints the object to standard output, indented by 2 * indent spaces.
    virtual void Dump(int indent) const = 0;

    // Hands the object to a serialiser; what that means is up to the class.
    virtual void Write(CMetaDataWriter& writer) = 0;
};

} // namespace Nv::OstrelC
