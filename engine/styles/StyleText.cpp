// Tag reader and value readers of the style text.
#include "engine/styles/StyleText.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace Nv::IC {

namespace {

constexpr int kFirstSupportedEngine = 1100;

void PrintParseError() { std::puts("Parse error "); }

// A decimal int at text, as "%d" reads it (leading blanks and a sign
// allowed), kept within the int range. False when no digits follow.
bool ReadInt(const char* text, const char** end, int& value) {
    char* stop = nullptr;
    const long v = std::strtol(text, &stop, 10);
    if (stop == text) return false;
    value = v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
    if (end) *end = stop;
    return true;
}

// The engine number of the second tag, read as the format
// "SL Engine=\"%d\"" reads it (the blank matches any run of white space,
// none included); 0 when the tag is not an engine tag.
int EngineNumber(const std::string& tag) {
    const char* at = tag.c_str();
    if (std::strncmp(at, "SL", 2) != 0) return 0;
    at += 2;
    while (std::isspace(static_cast<unsigned char>(*at))) ++at;
    static const char kAttribute[] = "Engine=\"";
    if (std::strncmp(at, kAttribute, sizeof kAttribute - 1) != 0) return 0;
    int engine = 0;
    return ReadInt(at + sizeof kAttribute - 1, nullptr, engine) ? engine : 0;
}

}  // namespace

std::string readTag(std::istream& in) {
    std::string tag;
    char c = 0;
    do {
        if (!in.get(c)) return tag;
    } while (c != '<');
    while (in.get(c) && c != '>') tag.push_back(c);
    return tag;
}

void ParseStyle(std::string text, StylePairs& entries) {
    std::istringstream in(std::move(text));
    readTag(in);  // the XML declaration, whatever it holds
    int engine = 0;
    if (in) {
        const std::string engineTag = readTag(in);
        if (in) engine = EngineNumber(engineTag);
    }
    if (engine < kFirstSupportedEngine) {
        std::printf("HLStyle : Unsupported engine (%d) \n", engine);
        return;
    }
    for (;;) {
        const std::string tag = readTag(in);
        if (!in || tag == "/SL") return;
        // Missing quotes wrap the positions through npos, which reads the
        // whole tag (or the text before its only quote) as key and value.
        constexpr size_t npos = std::string::npos;
        const size_t q1 = tag.find('"');
        const size_t q2 = tag.find('"', q1 + 1);
        const size_t q3 = tag.find('"', q2 + 1);
        const size_t q4 = tag.find('"', q3 + 1);
        static_assert(npos + 1 == 0, "quote positions rely on npos + 1 == 0");
        std::string key = tag.substr(q1 + 1, q2 - q1 - 1);
        if (key == "UUID") continue;
        entries.emplace_back(std::move(key), tag.substr(q3 + 1, q4 - q3 - 1));
    }
}

std::array<float, 3> atofRGB(const char* text) {
    std::array<float, 3> v = {1.0f, 1.0f, 1.0f};
    if (std::sscanf(text, "%f;%f;%f", &v[0], &v[1], &v[2]) != 3) PrintParseError();
    return v;
}

std::array<float, 4> atofRGBX(const char* text) {
    std::array<float, 4> v = {0.0f, 0.0f, 0.0f, 0.0f};
    if (std::sscanf(text, "%f;%f;%f;%f", &v[0], &v[1], &v[2], &v[3]) != 4) PrintParseError();
    return v;
}

int atod4(const char* text, double values[4]) {
    values[0] = values[1] = values[2] = values[3] = 0.0;
    const int n = std::sscanf(text, "%lf;%lf;%lf;%lf", &values[0], &values[1], &values[2], &values[3]);
    if (n != 4) PrintParseError();
    return n < 0 ? 0 : n;
}

int atod2(const char* text, double values[2]) {
    values[0] = values[1] = 0.0;
    const int n = std::sscanf(text, "%lf;%lf", &values[0], &values[1]);
    if (n != 2) PrintParseError();
    return n < 0 ? 0 : n;
}

int atoi2(const char* text, int values[2]) {
    // "%d;%d" by hand: an int out of range is clamped, never undefined.
    int n = 0;
    const char* at = text;
    int first = 0;
    if (ReadInt(at, &at, first)) {
        values[0] = first;
        n = 1;
        int second = 0;
        if (*at == ';' && ReadInt(at + 1, &at, second)) {
            values[1] = second;
            n = 2;
        }
    }
    if (n != 2) PrintParseError();
    return n;
}

std::vector<Point2D> atofGCurve(const char* text) {
    std::vector<Point2D> points;
    std::string rest(text);
    for (;;) {
        const size_t at = rest.find(';');
        const std::string part = rest.substr(0, at);
        float x = 0.0f, y = 0.0f;
        if (std::sscanf(part.c_str(), "%f,%f", &x, &y) == 2) points.push_back(Point2D{x, y});
        if (at == std::string::npos) break;
        rest.erase(0, at + 1);
    }
    return points;
}

}  // namespace Nv::IC
