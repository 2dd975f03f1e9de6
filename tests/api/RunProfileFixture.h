#pragma once
// The processing context of the public run tests: the sensor-27 colour
// profile written to a folder, a context of the test's size reading the
// profiles of a folder, and whether a run left an allocator entry behind.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "C/Source/CoreRunFixture.h"
#include "Ostrel/Sdk.h"
#include "api/AllocatorMaps.h"
#include "support/SensorProfileWriter.h"
#include "support/TempDir.h"
#include "support/WholeFile.h"

namespace api_runs {

// No run holds an entry in the convert or decode allocator map.
inline bool NoRunEntry()
{
    return !Nv::Ostrel::gConvertAllocatorMap.HasEntry() && !Nv::Ostrel::gDecodeAllocatorMap.HasEntry();
}

// Writes the sensor-27 profile into dir.
inline void WriteProfile27(const ostrel_test::TempDir& dir)
{
    const std::vector<uint8_t> profile =
        ostrel_test::SensorProfileWriter(2, 1).Entry(core_runs::kProfile27, 0, 0, 0).Bytes();
    ostrel_test::WriteFile(dir.File("SensorID27_NorvalePhotoRGB.tab"), profile);
}

// The next processing context has the test's size and reads the profiles of dir.
inline void UseProfiles(const ostrel_test::TempDir& dir)
{
    Nv::Ostrel::Dispose();
    Nv::Ostrel::SetProcessingMemoryUsage(core_runs::kContextArena);
    Nv::Ostrel::SetSensorProfilesLocation(dir.Path());
}

// A test suite that converts through the public road: the sensor-27
// profile in a folder of its own, read by a context of the test's size,
// which is dropped again when the suite ends.
class ProfileSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sDir = new ostrel_test::TempDir;
        WriteProfile27(*sDir);
        UseProfiles(*sDir);
    }
    static void TearDownTestSuite()
    {
        Nv::Ostrel::Dispose();
        delete sDir;
        sDir = nullptr;
    }

    static inline ostrel_test::TempDir* sDir = nullptr;
};

} // namespace api_runs
