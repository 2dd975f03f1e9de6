#pragma once
// Sends the process's standard output to /dev/null for its lifetime, so the
// pool's and the engine's printed lines do not break up a benchmark report.
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace ostrel_test {

class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        mSaved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(mSaved, 1);
        close(mSaved);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int mSaved = -1;
};

}  // namespace ostrel_test
