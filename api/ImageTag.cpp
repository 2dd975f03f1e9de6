// ImageTag: the shared state, the header accessors and the data read once on
// first demand.
#include "Ostrel/ImageTag.h"

#include <memory>
#include <utility>

#include "C/Source/ErrorCodesMessages.h"
#include "api/ImageTagPimpl.h"
#include "api/PublicCallGuard.h"
#include "api/SdkExceptionLatest.h"

namespace Nv::Ostrel {
namespace Text = Nv::OstrelC::ErrorText;

ImageTag::ImageTag(std::shared_ptr<ImageTagPimpl> pimpl) : m_Pimpl(std::move(pimpl)) {}

const ImageTagPimpl& ImageTag::State() const
{
    if (!m_Pimpl)
        throw SdkException(ErrorCode::NotInitialized, Text::kImageTagNotInitialized, "", -1);
    return *m_Pimpl;
}

TagId ImageTag::Id() const
{
    return State().id;
}

uint16_t ImageTag::Type() const
{
    return State().type;
}

uint32_t ImageTag::Count() const
{
    return State().count;
}

uint32_t ImageTag::Bytes() const
{
    return State().byteSize;
}

uint32_t ImageTag::Value() const
{
    return State().value;
}

std::shared_ptr<unsigned char> ImageTag::Data(std::allocator<unsigned char> allocator) const
{
    return GuardPublicCall([&] {
        State();
        ImageTagPimpl& state = *m_Pimpl;
        if (state.data)
            return state.data;

        const int32_t source = state.id.source;
        if (source != TagId::kTiff && source != TagId::kExif && source != TagId::kCapture)
            throw SdkException(ErrorCode::UnsupportedParameter, Text::kTagTypeNotSupported, "", -1);
        if (!state.readData)
            throw SdkException(ErrorCode::NotInitialized, Text::kImageTagNotInitialized, "", -1);

        // The byte size comes from the file: a size the file cannot hold is
        // refused before it is allocated.
        const uint32_t bytes = state.byteSize;
        if (state.checkData)
            ThrowForErrorCode(state.checkData(state.id, bytes));

        // The block goes back to the allocator however the read ends, until the
        // state owns it.
        auto giveBack = [allocator, bytes](unsigned char* block) mutable { allocator.deallocate(block, bytes); };
        std::unique_ptr<unsigned char, decltype(giveBack)> block(allocator.allocate(bytes), giveBack);

        ThrowForErrorCode(state.readData(state.id, block.get(), bytes));

        // The shared pointer owns the block from here: should its own state
        // not be allocatable, it gives the block back itself.
        state.data = std::shared_ptr<unsigned char>(block.release(), giveBack);
        return state.data;
    });
}

} // namespace Nv::Ostrel
