/*
 * Sends file descriptor 1 into an unlinked temporary file from construction until Finish, then
 * reads that file back into a string. Finish restores the saved descriptor, keeps the text and
 * returns it, and later calls only return the kept text. The destructor calls Finish before
 * closing both descriptors, so output is never left redirected when the object goes out of scope.
 */
#include "support/StdoutCapture.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <unistd.h>

namespace ostrel_test {

StdoutCapture::StdoutCapture() {
    // Both C stdio and the C++ stream are flushed first, so output buffered before the capture
    // reaches the real standard output and not the file.
    std::fflush(stdout);
    std::cout.flush();
    char path[] = "/tmp/ostrel_stdout_XXXXXX";
    mTempFd = mkstemp(path);
    if (mTempFd < 0) throw std::runtime_error("StdoutCapture: mkstemp failed");
    // Unlinking at once leaves the file reachable only through mTempFd, so it disappears when that
    // descriptor is closed.
    unlink(path);
    mSavedFd = dup(1);
    dup2(mTempFd, 1);
    mActive = true;
}

StdoutCapture::~StdoutCapture() {
    Finish();
    if (mTempFd >= 0) close(mTempFd);
    if (mSavedFd >= 0) close(mSavedFd);
}

std::string StdoutCapture::Finish() {
    // Repeated calls return the text kept by the first.
    if (!mActive) return mText;
    std::fflush(stdout);
    std::cout.flush();
    dup2(mSavedFd, 1);
    mActive = false;
    // Writes left the file offset at the end, so it is rewound before reading.
    lseek(mTempFd, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(mTempFd, buf, sizeof buf)) > 0) mText.append(buf, static_cast<size_t>(n));
    return mText;
}

}  // namespace ostrel_test
