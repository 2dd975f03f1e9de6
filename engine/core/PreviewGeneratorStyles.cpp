// The engine's styles: a thin layer over the style store that adds the
// default style (id 0, no style applied) in front of the stored ones and
// keeps a rejected style text from escaping the engine as an exception.
#include "engine/core/PreviewGenerator.h"

#include "engine/foundation/Hash32.h"
#include "engine/styles/StyleManager.h"

#include <cstdio>
#include <exception>

namespace Nv::IC {

StylePairs CPreviewGenerator::AddHLStyle(const std::string& text) {
    try {
        return mStyles->Add(text);
    } catch (const std::exception& e) {
        std::printf("Style text refused: %s\n", e.what());
        return {};
    }
}

bool CPreviewGenerator::RemoveHLStyle(uint32_t id) { return mStyles->Remove(id); }

uint32_t CPreviewGenerator::GetStyleIdFromData(const std::string& text) {
    if (text.empty()) return 0;
    const uint32_t id = hash32(text);
    if (mStyles->Exists(id)) return id;
    try {
        mStyles->Add(text);
    } catch (const std::exception& e) {
        std::printf("Style text refused: %s\n", e.what());
        return 0;
    }
    return id;
}

std::string CPreviewGenerator::GetStyleData(uint32_t id) {
    if (id == 0) return {};
    if (!mStyles->Exists(id)) {
        std::printf("Style id %d does not exist\n", static_cast<int>(id));
        return {};
    }
    return mStyles->GetStyle(id).GetText();
}

std::vector<uint32_t> CPreviewGenerator::GetStyleIDs() const {
    std::vector<uint32_t> ids{0};
    for (uint32_t id : mStyles->GetStyleIDs()) ids.push_back(id);
    return ids;
}

std::vector<std::string> CPreviewGenerator::GetStyleNames() const {
    std::vector<std::string> names{"Default Style"};
    for (std::string& name : mStyles->GetStyleNames()) names.push_back(std::move(name));
    return names;
}

}  // namespace Nv::IC
