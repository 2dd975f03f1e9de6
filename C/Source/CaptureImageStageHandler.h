#pragma once
// The stage-image handler: the engine's image writer that hands each stage
// image of a colour run to the client's stage-image callback, and its
// installation for the length of one run.
#include <string>

#include "C/Source/CaptureImageTypes.h"
#include "engine/core/PreviewGenerator.h"

namespace Nv::OstrelC {

// Copies the inner region of image row by row into a block of its own,
// describes it (formats: 6 for Bayer and one 16-bit sample, 8 for three
// floats, otherwise 2 for 16-bit and 1 for 8-bit samples; colour space 1),
// calls callback with the name's text and the record's address (both valid
// for the call only), frees the block and answers -1.
int WriteStageImage(const StageImageCallback& callback, Nv::IC::CImageBuffer& image, const std::string& name);

// Installs the handler as the front object's image writer while it lives
// and puts the previous writer back on every exit, so that no later run
// reaches a callback that may no longer exist. Nothing is installed for a
// null or empty callback.
class StageImageHandlerScope {
public:
    StageImageHandlerScope(Nv::IC::CPreviewGenerator& generator, const StageImageCallback* callback);
    ~StageImageHandlerScope();
    StageImageHandlerScope(const StageImageHandlerScope&) = delete;
    StageImageHandlerScope& operator=(const StageImageHandlerScope&) = delete;

private:
    Nv::IC::CPreviewGenerator& m_Generator;
    Nv::IC::CPreviewGenerator::WriteImageHook m_Previous;
    bool m_Installed = false;
};

}  // namespace Nv::OstrelC
