#pragma once
// A metadata value held as text (an XMP property).
//
// The text never contains NUL characters: they are removed when the value is
// built and when it is set, so the text can be written into a packet as is.
// Only GetString and SetString work; the typed getters and setters of the
// value interface refuse, and the value describes itself as one ASCII element.
#include <memory>
#include <string>

#include "metadata/MetaDataBaseClass.h"

namespace Nv::OstrelC {

class CTextualMetaData : public CMetaDataBaseClass {
public:
    CTextualMetaData() = default;
    explicit CTextualMetaData(const std::string& text, bool readOnly = false);

    std::unique_ptr<CMetaDataBaseClass> build() const override;

    // The text, indented; no line end.
    void Dump(int indent) const override;

    std::string GetString(bool& error) const override;
    // False when read-only or disabled.
    bool SetString(const std::string& value) override;

private:
    std::string m_Text;
};

} // namespace Nv::OstrelC
