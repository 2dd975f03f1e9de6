#pragma once
// Captures what the code under test writes to the process's standard output
// (file descriptor 1, so printf, std::cout and fwrite all land here).
#include <string>

namespace ostrel_test {

class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Stops capturing (if still running) and returns everything captured.
    std::string Finish();

private:
    int mSavedFd = -1;
    int mTempFd = -1;
    bool mActive = false;
    std::string mText;
};

}  // namespace ostrel_test
