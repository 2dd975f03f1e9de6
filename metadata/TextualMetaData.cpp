// A text value without NUL characters.
#include "metadata/TextualMetaData.h"

#include <algorithm>
#include <cstdio>

namespace Nv::OstrelC {

namespace {
// Every NUL is removed, not only trailing ones: "a\0b" becomes "ab", so the stored text never
// holds one.
std::string WithoutNuls(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}
} // namespace

CTextualMetaData::CTextualMetaData(const std::string& text, bool readOnly)
    : CMetaDataBaseClass(readOnly), m_Text(WithoutNuls(text))
{
}

std::unique_ptr<CMetaDataBaseClass> CTextualMetaData::build() const
{
    // Gives an empty value of the same class; the text is not carried over.
    return std::make_unique<CTextualMetaData>();
}

void CTextualMetaData::Dump(int indent) const
{
    // Two spaces per indent level through the "%*s" width; a negative indent counts as zero.
    std::printf("%*s%s", 2 * (indent > 0 ? indent : 0), "", m_Text.c_str());
}

std::string CTextualMetaData::GetString(bool& error) const
{
    error = false;
    return m_Text;
}

bool CTextualMetaData::SetString(const std::string& value)
{
    // When IsModifiable refuses, the old text stays and nothing is stripped.
    if (!IsModifiable())
        return false;
    m_Text = WithoutNuls(value);
    return true;
}

} // namespace Nv::OstrelC
