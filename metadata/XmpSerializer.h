#pragma once
// XmpWriter: the XMP packet text of a database's XMP file, for the TIFF, JPEG
// and JPEG 2000 writers.
//
// Walked over a CXmpFile (or over a database or list that holds one) it
// builds, with nothing between the parts:
//   the file's head text, unchanged;
//   per writable namespace, in prefix order:
//     "<rdf:Description rdf:about='' xmlns:P='URI'>", then per writable text
//     property in name order "<P:N>value</P:N>", then "</rdf:Description>";
//   the file's tail text, unchanged;
//   spaces, then the trailer "<?xpacket end='w'?>".
// The spaces pad the packet to the minimum size when it is shorter, else to
// the next multiple of the block size above its length (a whole block when
// it already is one); a block size of 0 adds no padding beyond the minimum.
//
// The packet stays well-formed XML whatever the database holds:
// - a value is written unchanged when it is well-formed markup content (a
//   structured value read from a packet), and escaped otherwise, so "a&b"
//   becomes "a&amp;b" (XmpSerializerEscape.h); the URI is escaped as an
//   attribute value;
// - properties whose value is not text or whose name is not an XML name,
//   namespaces whose prefix is not an XML name or is one of "rdf", "xml" and
//   "xmlns" (which would rebind the syntax's own prefixes), and values
//   outside a namespace are left out (Write answers false);
// - namespaces are written only inside an XMP file, and a file only at the
//   top (not inside another one).
#include <cstdint>
#include <string>
#include <vector>

#include "metadata/MetaDataWriter.h"

namespace Nv::OstrelC {

class XmpWriter : public CMetaDataWriter {
public:
    explicit XmpWriter(std::uint32_t minimumSize = 0, std::uint32_t blockSize = 1024);

    // CXmpFile: its head; CXmpNameSpace: its Description start tag with name
    // as the prefix. Any other list: nothing, false.
    bool WriteListStart(const std::string& name, CMetaDataList& list) override;
    // CXmpFile: its tail, the padding and the trailer; CXmpNameSpace:
    // "</rdf:Description>". Any other list: nothing, false.
    bool WriteListEnd(const std::string& name, CMetaDataList& list) override;
    // A text value inside a namespace: its property element, with listName as
    // the prefix and key as the name. Anything else: nothing, false.
    bool Write(const std::string& listName, const std::string& key, CMetaDataBaseClass& value) override;

    // The packet built so far: complete after the XMP file's WriteListEnd.
    const std::string& GetText() const { return m_Text; }

private:
    enum class EOpened { eNothing, eFile, eNameSpace };

    bool InFile() const;

    std::string m_Text;
    std::uint32_t m_MinimumSize;
    std::uint32_t m_BlockSize;
    // What each list that the walk has started and not yet ended produced.
    std::vector<EOpened> m_Open;
};

} // namespace Nv::OstrelC
