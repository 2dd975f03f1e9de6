#pragma once
// The road a client takes through the public interface with one capture held
// in memory, step by step: open it, look up every published tag and read its
// data and values, ask for the preview, the XMP packet and the values read
// from it, convert it at a tenth of its size with a crop and a rotation, and
// write the result (or, when the conversion failed, the preview) with each of
// the four writers into a folder.
//
// The public interface promises one kind of failure, SdkException: within a
// step each public call that throws one ends only that call. Any other
// exception leaves the step, so a caller sees it. Used by the public-road fuzz
// target and by the tests that make allocations fail along the road.
#include <cstdint>
#include <memory>
#include <string>

#include "Ostrel/BitmapImage.h"
#include "Ostrel/RawImage.h"

namespace ostrel_test {

class PublicRoad {
public:
    // Files are written into folder (which must exist), under fixed names.
    explicit PublicRoad(std::string folder);

    // Opens size bytes of block (kept alive by the image); false when the
    // capture was refused. A new open drops what the road held.
    bool Open(std::shared_ptr<const unsigned char> block, unsigned size);

    // The steps on the opened capture, in the road's order.
    void ReadTags();
    void ReadQueries();
    void ReadPreview();
    void Convert();
    void WriteTiff();
    void WriteJpeg();
    void WriteJp2();
    void WritePgm();

    // Open, then every step in order (nothing past a refused open).
    void Walk(const uint8_t* data, std::size_t size);

    Nv::Ostrel::RawImage& Image() { return mImage; }
    // The converted bitmap, empty until a conversion succeeded.
    const Nv::Ostrel::BitmapImage& Converted() const { return mConverted; }

private:
    // What the writers write: the converted bitmap, else the preview; null
    // when there is neither.
    Nv::Ostrel::BitmapImage* Written();

    std::string mFolder;
    Nv::Ostrel::RawImage mImage;
    Nv::Ostrel::BitmapImage mConverted;
    Nv::Ostrel::BitmapImage mPreview;
    bool mHasConverted = false;
    bool mHasPreview = false;
};

}  // namespace ostrel_test
