// Bounded line reading for the calibration and compensation text file.
#include "C/Source/CalibrationFileLines.h"

namespace Nv::OstrelC {

CalibrationFileLines::Status CalibrationFileLines::Next(std::string& text)
{
    // Both outputs are reset first, so End and Malformed always leave text empty and the flag
    // false.
    text.clear();
    mLastEndedWithLineFeed = false;
    std::streambuf* buffer = mIn.rdbuf();
    if (!buffer || !mIn.good())
        return Status::End;

    using Traits = std::char_traits<char>;
    // sgetc peeks without consuming, so End neither counts a line nor moves the stream.
    Traits::int_type c = buffer->sgetc();
    if (Traits::eq_int_type(c, Traits::eof())) {
        mIn.setstate(std::ios::eofbit);
        return Status::End;
    }
    if (mLineNumber >= kMaxLines) {
        ++mLineNumber; // the line refused
        return Status::Malformed;
    }
    c = buffer->sbumpc();
    ++mLineNumber;
    while (!Traits::eq_int_type(c, Traits::eof())) {
        const char ch = Traits::to_char_type(c);
        if (ch == '\n') {
            mLastEndedWithLineFeed = true;
            return Status::Line;
        }
        // At the 4097th byte the text is cleared, and the rest of that line stays unread in the
        // stream.
        if (text.size() >= kMaxLineLength) {
            text.clear();
            return Status::Malformed;
        }
        text.push_back(ch);
        c = buffer->sbumpc();
    }
    // A last line without a line feed sets eof, so the next call returns End; the line-feed flag
    // stays false.
    mIn.setstate(std::ios::eofbit);
    return Status::Line;
}

} // namespace Nv::OstrelC
