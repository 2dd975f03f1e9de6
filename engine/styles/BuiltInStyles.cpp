// Texts of the built-in styles, written exactly as a style editor saves them:
// the XML declaration, the engine tag, one tab-indented entry tag per value
// and the closing tag, on one line. Their ids are the hashes of these bytes,
// so not a character may change.
#include "engine/styles/BuiltInStyles.h"

namespace Nv::IC {

// The begin, entry and end macros expand to adjacent string literals, which the compiler joins
// into one literal per style, so each text is a single static string with no separators added
// between the pieces.
#define OSTREL_STYLE_BEGIN "<?xml version=\"1.0\"?><SL Engine=\"1100\">"
// Key and value must themselves be string literals to be pasted this way. Each entry starts with a
// tab and ends in a space before "/>", and these bytes count toward the id like any other.
#define OSTREL_STYLE_ENTRY(key, value) "\t<E K=\"" key "\" V=\"" value "\" />"
// Ends each text with no trailing newline.
#define OSTREL_STYLE_END "</SL>"

namespace {

// In every text here, the entries run in ascending key order, and Name and UUID are entries like
// any other. Curve values are x,y points separated by semicolons, running from 0,0 to 1,1. Long
// decimals must stay digit for digit.
constexpr const char* kBwHighContrast =
    OSTREL_STYLE_BEGIN
    OSTREL_STYLE_ENTRY("BwEnabled", "1")
    OSTREL_STYLE_ENTRY("GradationCurve", "0,0;1,1")
    OSTREL_STYLE_ENTRY("GradationCurveBlue", "0,0;1,1")
    OSTREL_STYLE_ENTRY("GradationCurveGreen", "0,0;1,1")
    OSTREL_STYLE_ENTRY("GradationCurveRed", "0,0;1,1")
    OSTREL_STYLE_ENTRY("GradationCurveY", "0,0;0.184000000357628,0.146999999880791;0.702000021934509,0.797999978065491;1,1")
    OSTREL_STYLE_ENTRY("Name", "B&W High Contrast")
    OSTREL_STYLE_ENTRY("UUID", "11918F29-4B50-4AE8-A656-09F2D6F50B21")
    OSTREL_STYLE_END;

// The shortest text: only the switch, the name and the UUID.
constexpr const char* kBwNeutral =
    OSTREL_STYLE_BEGIN
    OSTREL_STYLE_ENTRY("BwEnabled", "1")
    OSTREL_STYLE_ENTRY("Name", "B&W Neutral")
    OSTREL_STYLE_ENTRY("UUID", "FA878B7D-21EB-47B9-A665-3106076E43A5")
    OSTREL_STYLE_END;

constexpr const char* kFashion =
    OSTREL_STYLE_BEGIN
    OSTREL_STYLE_ENTRY("ColorBalance", "1;1;1")
    OSTREL_STYLE_ENTRY("ColorBalanceHighlight", "1;0.999989986419678;0.999989986419678")
    OSTREL_STYLE_ENTRY("ColorBalanceMidtone", "1;0.985436677932739;0.965211689472198")
    OSTREL_STYLE_ENTRY("ColorBalanceShadow", "0.959908604621887;0.985918879508972;1")
    OSTREL_STYLE_ENTRY("Contrast", "9.56693744659424")
    OSTREL_STYLE_ENTRY("Name", "Fashion")
    OSTREL_STYLE_ENTRY("Saturation", "-10.3034553527832")
    OSTREL_STYLE_ENTRY("UUID", "BFCE8278-7814-4021-8307-2549208E7C86")
    OSTREL_STYLE_END;

// Four-part values such as Highlight, Midtone and Shadow are semicolon-separated, like the
// three-part ColorBalance values above.
constexpr const char* kLandscape =
    OSTREL_STYLE_BEGIN
    OSTREL_STYLE_ENTRY("Brightness", "-0.206679657101631")
    OSTREL_STYLE_ENTRY("Contrast", "5.75603485107422")
    OSTREL_STYLE_ENTRY("GradationCurve", "0,0;0.0570000000298023,0.0989999994635582;0.189999997615814,0.256000012159348;0.797999978065491,0.763999998569489;1,1")
    OSTREL_STYLE_ENTRY("GradationCurveBlue", "0,0;1,1")
    OSTREL_STYLE_ENTRY("GradationCurveGreen", "0,0;1,1")
    OSTREL_STYLE_ENTRY("GradationCurveRed", "0,0;1,1")
    OSTREL_STYLE_ENTRY("GradationCurveY", "0,0;1,1")
    OSTREL_STYLE_ENTRY("Highlight", "1;1;1;1")
    OSTREL_STYLE_ENTRY("Midtone", "0;0;0;0")
    OSTREL_STYLE_ENTRY("Name", "Landscape")
    OSTREL_STYLE_ENTRY("Saturation", "20.0975532531738")
    OSTREL_STYLE_ENTRY("Shadow", "0;0;0;0.00783600006252527")
    OSTREL_STYLE_ENTRY("UUID", "8568244B-BDE6-4E8D-8DD2-0D47419944D2")
    OSTREL_STYLE_END;

constexpr const char* kStillLife =
    OSTREL_STYLE_BEGIN
    OSTREL_STYLE_ENTRY("GradationCurve", "0,0;0.281291395425797,0.232049852609634;0.760780155658722,0.761941969394684;1,1")
    OSTREL_STYLE_ENTRY("GradationCurveBlue", "0,0;1,1")
    OSTREL_STYLE_ENTRY("GradationCurveGreen", "0,0;1,1")
    OSTREL_STYLE_ENTRY("GradationCurveRed", "0,0;1,1")
    OSTREL_STYLE_ENTRY("GradationCurveY", "0,0;0.409921586513519,0.491927087306976;1,1")
    OSTREL_STYLE_ENTRY("Name", "Still Life")
    OSTREL_STYLE_ENTRY("UUID", "F3EE727F-E440-4692-9093-19CC01E7F2DE")
    OSTREL_STYLE_END;

constexpr const char* kVelaProfessor =
    OSTREL_STYLE_BEGIN
    OSTREL_STYLE_ENTRY("Contrast", "-34.3708648681641")
    OSTREL_STYLE_ENTRY("Name", "Vela Professor")
    OSTREL_STYLE_ENTRY("Saturation", "10.2265214920044")
    OSTREL_STYLE_ENTRY("UUID", "C89266D9-9E0B-4C69-9127-E20EB734CF1D")
    OSTREL_STYLE_END;

}  // namespace

#undef OSTREL_STYLE_BEGIN
#undef OSTREL_STYLE_ENTRY
#undef OSTREL_STYLE_END

// Entries follow the array's index order, with no lookup by name. A kBuiltInStyleCount above six
// leaves the extra slots null, and one below six fails to compile.
const std::array<const char*, kBuiltInStyleCount>& BuiltInStyleTexts() {
    // A function-local static, built on the first call. The pointers refer to string literals, so
    // they stay valid for the whole program.
    static const std::array<const char*, kBuiltInStyleCount> texts = {kBwHighContrast, kBwNeutral, kFashion,
                                                                      kLandscape,      kStillLife, kVelaProfessor};
    return texts;
}

// Seven records, separated by semicolons with none after the last, each of eighteen
// comma-separated numbers. A reader that splits on these separators depends on that count.
const char* const kBlackAndWhiteCorrections =
    "1,1,1,0,0,0,127,63,119,-28.822566986084,28.822566986084,-50,50,12,0,0,0,0;"
    "1,1,1,0,0,0,67,63,127,-21.9782791137695,21.9782791137695,-50,50,12,0,0,0,0;"
    "1,1,1,0,0,0,63,118,127,-22.3223114013672,22.3223114013672,-50,50,12,0,0,0,0;"
    "1,1,1,0,0,0,69,127,63,-38.9258460998535,38.9258460998535,-50,50,12,0,0,0,0;"
    "1,1,1,0,0,0,127,115,63,-13.5424394607544,13.5424394607544,-50,50,12,0,0,0,0;"
    "1,1,1,0,0,0,127,68,63,-18.4085693359375,18.4085693359375,-50,50,12,0,0,0,0;"
    "0,1,1,0,-80,0,0,0,0,0,0,0,0,0,0,0,0,0";

}  // namespace Nv::IC
