#pragma once
// Checks on the SdkException a public call throws, shared by the api tests.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Ostrel/SdkException.h"

namespace api_test {

// Runs f and returns the SdkException it throws; fails when it throws none.
inline Nv::Ostrel::SdkException Thrown(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Nv::Ostrel::SdkException& e) {
        return e;
    }
    ADD_FAILURE() << "no SdkException";
    return Nv::Ostrel::SdkException(Nv::Ostrel::ErrorCode::Success, "", "", -1);
}

// Expects f to throw an SdkException with this code and this text.
inline void ExpectThrows(const std::function<void()>& f, Nv::Ostrel::ErrorCode code, const std::string& text)
{
    const Nv::Ostrel::SdkException e = Thrown(f);
    EXPECT_EQ(e.GetErrorCode(), code);
    EXPECT_EQ(std::string(e.what()), text);
}

} // namespace api_test
