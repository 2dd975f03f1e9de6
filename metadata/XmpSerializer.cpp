// The XMP packet writer.
#include "metadata/XmpSerializer.h"

#include <algorithm>

#include "metadata/TextualMetaData.h"
#include "metadata/XmpFile.h"
#include "metadata/XmpNameSpace.h"
#include "metadata/XmpParserText.h"
#include "metadata/XmpSerializerEscape.h"

namespace Nv::OstrelC {

namespace {
// Counted into the padded length, so the padding is worked out for the whole packet including this
// trailer.
constexpr std::string_view kTrailer = "<?xpacket end='w'?>";
} // namespace

XmpWriter::XmpWriter(std::uint32_t minimumSize, std::uint32_t blockSize)
    : m_MinimumSize(minimumSize), m_BlockSize(blockSize)
{
}

bool XmpWriter::InFile() const
{
    return std::find(m_Open.begin(), m_Open.end(), EOpened::eFile) != m_Open.end();
}

bool XmpWriter::WriteListStart(const std::string& name, CMetaDataList& list)
{
    EOpened opened = EOpened::eNothing;
    if (const auto* file = dynamic_cast<const CXmpFile*>(&list)) {
        // A CXmpFile met while another is already open writes nothing and is recorded as eNothing,
        // so its end writes nothing either.
        if (!InFile()) {
            m_Text += file->GetHead();
            opened = EOpened::eFile;
        }
    } else if (const auto* space = dynamic_cast<const CXmpNameSpace*>(&list)) {
        // A namespace is written only when its direct parent is the file and IsPropertyPrefix
        // accepts its name, which becomes the xmlns prefix.
        const bool directlyInFile = !m_Open.empty() && m_Open.back() == EOpened::eFile;
        if (directlyInFile && XmpText::IsPropertyPrefix(name)) {
            m_Text += "<rdf:Description rdf:about='' xmlns:" + name + "='" +
                      XmpEscape::EscapeAttribute(space->GetUri()) + "'>";
            opened = EOpened::eNameSpace;
        }
    }
    // Every start pushes one entry, eNothing included, so each WriteListEnd pops its own list's
    // entry and the stack stays paired with the walk.
    m_Open.push_back(opened);
    return opened != EOpened::eNothing;
}

bool XmpWriter::WriteListEnd(const std::string& name, CMetaDataList& list)
{
    (void)name;
    if (m_Open.empty())
        return false;
    const EOpened opened = m_Open.back();
    m_Open.pop_back();
    if (opened == EOpened::eNameSpace) {
        m_Text += "</rdf:Description>";
        return true;
    }
    if (opened != EOpened::eFile)
        return false;
    if (const auto* file = dynamic_cast<const CXmpFile*>(&list))
        m_Text += file->GetTail();
    // Lengths in 64 bits: the padding rule must not wrap for any text.
    const std::uint64_t length = m_Text.size() + kTrailer.size();
    std::uint64_t padding = 0;
    // Example with blockSize 1024: length 1500 gets 548 spaces to reach 2048, length 2048 gets a
    // full 1024 more; with minimumSize 4096, length 1500 gets 2596 and stops at exactly 4096.
    if (length < m_MinimumSize)
        padding = m_MinimumSize - length;
    else if (m_BlockSize != 0)
        padding = m_BlockSize - length % m_BlockSize;
    m_Text.append(padding, ' ');
    m_Text += kTrailer;
    return true;
}

bool XmpWriter::Write(const std::string& listName, const std::string& key, CMetaDataBaseClass& value)
{
    // Only values directly inside a written namespace count; listName is used as the element
    // prefix, so it has to be the name that namespace was started with.
    if (m_Open.empty() || m_Open.back() != EOpened::eNameSpace || !XmpText::IsNcName(key))
        return false;
    const auto* text = dynamic_cast<const CTextualMetaData*>(&value);
    if (!text)
        return false;
    bool error = false;
    const std::string content = XmpEscape::PropertyContent(text->GetString(error));
    m_Text += "<" + listName + ":" + key + ">" + content + "</" + listName + ":" + key + ">";
    return true;
}

} // namespace Nv::OstrelC
