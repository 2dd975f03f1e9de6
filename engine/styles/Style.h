#pragma once
// CStyle: one parsed style text - a named set of adjustments (tone, colour
// balance, curves, clarity, recoveries and selective colour corrections)
// that the engine lays over its processing settings before every run.
//
// The style's values live in a complete Settings record built with the
// engine defaults; ApplyToDefaultSettings copies the style's part of it into
// a run's settings. Selective colour corrections are baked into a colour
// table kept in the style store's cache (not owned); the style keeps only
// the table's key and rebuilds an evicted table from its own text.
//
// A style whose cache has no room for a table (or that has no cache) keeps
// colour-transform id 0 and renders without its colour corrections; a note
// is printed. A colour-correction value the parser rejects throws its
// std::runtime_error (or std::invalid_argument / std::out_of_range) out of
// the constructor.
#include "Ostrel/Export.h"
#include "engine/foundation/ColorProfileLUT.h"
#include "engine/foundation/Settings.h"
#include "engine/foundation/TransformCache.h"
#include "engine/styles/SelectiveColorEdit.h"
#include "engine/styles/StyleText.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Nv::IC {

class OSTREL_EXPORT CStyle {
public:
    // An empty style: default values, empty name and text, no cache.
    CStyle();
    // Parses the text; the id is hash32 of the whole text.
    CStyle(const std::string& text, CTransformCache<uint32_t>* cache);
    ~CStyle();
    CStyle(const CStyle&) = default;
    CStyle& operator=(const CStyle&) = default;
    CStyle(CStyle&&) = default;
    CStyle& operator=(CStyle&&) = default;

    // Fills the style's values from the text; keys it does not know go to
    // the unrecognised pairs (emptied first).
    void ParseHLStyle(const std::string& text);

    // Replaces the style's part of target (tone, levels, colour balance,
    // curves, clarity, recoveries, colour-transform id) with the style's
    // values, multiplies target's white-balance gains by the style's colour
    // balance factors, and points table at the style's colour table (null
    // data and length 0 when it has none; the maxima are left unless a
    // table is fetched).
    void ApplyToDefaultSettings(Settings& target, ColorProfileLUT& table);

    // Sets the colour-transform id from the corrections and makes sure the
    // cache holds their table. The two ints are unused.
    void AddNvColorTransform(int, int, std::vector<ColorCorrection>&& corrections);

    const Settings& GetSettings() const { return mSettings; }
    const std::string& GetName() const { return mName; }
    const std::string& GetText() const { return mText; }
    uint32_t GetId() const { return mId; }
    uint32_t GetColorTransformId() const { return mColorTransformId; }
    const StylePairs& GetUnrecognizedPairs() const { return mUnrecognized; }

private:
    void ApplyColorCorrectionText(const std::string& text);

    Settings mSettings;
    std::string mName;
    std::string mText;
    uint32_t mId = 0;
    CTransformCache<uint32_t>* mCache = nullptr;
    uint32_t mColorTransformId = 0;
    StylePairs mUnrecognized;
};

}  // namespace Nv::IC
