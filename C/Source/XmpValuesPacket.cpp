// XmpValues: the packet text from the tag's bytes and its copy into caller
// memory (see XmpValues.h).
#include <cstring>
#include <limits>

#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/SdkError.h"
#include "C/Source/XmpValues.h"

namespace Nv::OstrelC {
namespace {

bool IsXmpWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

ErrorCode CheckXmpTagType(unsigned short tiffType)
{
    if (tiffType == 1 || tiffType == 2)
        return Nv::Ostrel::Success;
    return OSTREL_SDK_ERROR(Nv::Ostrel::UnsupportedTagType, ErrorUnit::kCCaptureImage, ErrorText::kXmpTagTypeInvalid);
}

std::string CollapseXmpWhiteSpace(std::string_view text)
{
    std::string collapsed;
    collapsed.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (!IsXmpWhiteSpace(text[i])) {
            collapsed.push_back(text[i++]);
            continue;
        }
        std::size_t runEnd = i + 1;
        while (runEnd < text.size() && IsXmpWhiteSpace(text[runEnd]))
            ++runEnd;
        // A single white-space character is kept as it is (a lone line feed
        // stays a line feed); a run becomes one space.
        collapsed.push_back(runEnd - i == 1 ? text[i] : ' ');
        i = runEnd;
    }
    return collapsed;
}

std::string XmpPacketFromTagBytes(const unsigned char* bytes, std::size_t size)
{
    if (bytes == nullptr || size == 0)
        return {};
    const void* zero = std::memchr(bytes, 0, size);
    const std::size_t length = zero ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - bytes) : size;
    return CollapseXmpWhiteSpace(std::string_view(reinterpret_cast<const char*>(bytes), length));
}

ErrorCode CopyXmpPacketOut(const std::string& packet, const XmpAllocator& allocate, char** out)
{
    if (out == nullptr)
        return OSTREL_SDK_ERROR(Nv::Ostrel::InvalidArgument, ErrorUnit::kCCaptureImage,
                                ErrorText::kXmpOutputStringArgNull);
    if (packet.size() >= std::numeric_limits<uint32_t>::max())
        return OSTREL_SDK_ERROR(Nv::Ostrel::InvalidBufferSize, ErrorUnit::kCCaptureImage, ErrorText::kXmpBlockTooBig);
    // Calling an empty function object would throw through the flat
    // interface; a missing callback is a missing argument.
    if (!allocate)
        return OSTREL_SDK_ERROR(Nv::Ostrel::InvalidArgument, ErrorUnit::kCCaptureImage, ErrorText::kArgNull);
    char* block = allocate(packet.size() + 1);
    if (block == nullptr)
        return OSTREL_SDK_ERROR(Nv::Ostrel::ProcessingFailed, ErrorUnit::kCCaptureImage, ErrorText::kAllocationFailed);
    std::memcpy(block, packet.data(), packet.size());
    block[packet.size()] = '\0';
    *out = block;
    return Nv::Ostrel::Success;
}

} // namespace Nv::OstrelC
