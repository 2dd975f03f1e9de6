// The style store: styles by id beside the built-in ones.
#include "engine/styles/StyleManager.h"

#include "engine/styles/BuiltInStyles.h"

namespace Nv::IC {

CStyleManager::CStyleManager() = default;

CStyleManager::CStyleManager(void* block, uint64_t blockSize) {
    // The cache must be set up before the built-in styles are added, because each style stores its
    // colour table while it is parsed.
    mColorTables.Init(block, blockSize);
    for (const char* text : BuiltInStyleTexts()) Add(text);
}

CStyleManager::~CStyleManager() = default;

StylePairs CStyleManager::Add(const std::string& text) {
    // The style is parsed before the map is touched, so a parse that throws leaves the store
    // unchanged.
    CStyle style(text, &mColorTables);
    StylePairs unrecognized = style.GetUnrecognizedPairs();
    const uint32_t id = style.GetId();
    // An equal id means an equal text hash; the old style is overwritten in place.
    if (auto it = mStyles.find(id); it != mStyles.end())
        it->second = std::move(style);
    else
        mStyles.emplace(id, std::move(style));
    return unrecognized;
}

bool CStyleManager::Exists(uint32_t id) const { return mStyles.count(id) != 0; }

// try_emplace default-constructs a style for an unknown id, which has no cache and so never has a
// colour table.
CStyle& CStyleManager::GetStyle(uint32_t id) { return mStyles.try_emplace(id).first->second; }

bool CStyleManager::Remove(uint32_t id) { return mStyles.erase(id) != 0; }

std::vector<uint32_t> CStyleManager::GetStyleIDs() const {
    std::vector<uint32_t> ids;
    ids.reserve(mStyles.size());
    // std::map iterates in key order, so the ids come out ascending.
    for (const auto& entry : mStyles) ids.push_back(entry.first);
    return ids;
}

std::vector<std::string> CStyleManager::GetStyleNames() const {
    std::vector<std::string> names;
    names.reserve(mStyles.size());
    for (const auto& entry : mStyles) names.push_back(entry.second.GetName());
    return names;
}

}  // namespace Nv::IC
