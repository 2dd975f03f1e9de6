#pragma once
// What every file-writer facade hands to its core writer: the bitmap as a
// record of packed rows, and the raw image's core handle.
//
// Built in this order: a bitmap without a file form throws 31 (and one
// without state 19) before the raw image is looked at; an empty RawImage
// then throws 19 "Raw image not referencing a real image". Either way no
// file is made.
#include "api/BitmapImagePimpl.h"
#include "api/RawImagePimpl.h"

namespace Nv::Ostrel {

struct ImageWriterInput {
    ImageWriterInput(const BitmapImage& bitmap, const RawImage& image)
        : packed(bitmap), core(RequireCoreHandle(image))
    {
    }

    Nv::OstrelC::BitmapImageRep* Record() { return &packed.Record(); }

    PackedFileRecord packed; // keeps the pixels (or their packed copy) alive
    void* core;
};

} // namespace Nv::Ostrel
