#pragma once
// CalibrationFileLines: the line source of the calibration and compensation
// text file.
//
// The file comes from the client, so nothing it holds may make the reader
// allocate without bound or run for ever: a line longer than kMaxLineLength
// bytes or a file of more than kMaxLines lines stops the reading with
// Status::Malformed, which the structure readers report as a format error.
//
// - Lines end at a line feed, which is not part of the text; a carriage
//   return before it stays (the readers trim it away).
// - Line numbers count from 1 at the first line this source delivers.
// - The source reads the stream's buffer directly and keeps no look-ahead,
//   so several sources may take turns on one stream.
#include <istream>
#include <string>

namespace Nv::OstrelC {

class CalibrationFileLines {
public:
    static constexpr std::size_t kMaxLineLength = 4096;
    static constexpr int kMaxLines = 100000;

    enum class Status {
        Line,      // a line was read (possibly the last one, without a line feed)
        End,       // the file ended before another line began
        Malformed, // an over-long line or too many lines
    };

    explicit CalibrationFileLines(std::istream& in) : mIn(in) {}

    // Reads the next line into text (emptied at End and Malformed).
    Status Next(std::string& text);

    // The number of the line that Next delivered or refused last (0 before
    // the first).
    int LineNumber() const { return mLineNumber; }

    // Whether the line that Next delivered last ended with a line feed.
    bool LastLineEndedWithLineFeed() const { return mLastEndedWithLineFeed; }

private:
    std::istream& mIn;
    int mLineNumber = 0;
    bool mLastEndedWithLineFeed = false;
};

} // namespace Nv::OstrelC
