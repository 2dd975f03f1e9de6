// The flat image functions: opening an image from a path or a memory block,
// and its reference count (see C_CaptureImage.h).
//
// Opening translates what the image object throws into the codes clients
// know: its own C-string texts are 1, the file source's runtime errors 6,
// and a failed open leaves nothing behind and the caller's handle untouched.
#include "C/Source/C_CaptureImage.h"

#include <new>
#include <stdexcept>
#include <string>

#include "C/Source/CaptureImage.h"
#include "C/Source/C_CaptureImageCommon.h"
#include "C/Source/C_SdkManager.h"
#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/FlatCallGuard.h"
#include "C/Source/SdkError.h"

namespace Nv::OstrelC {

using FlatImage::kUnit;

namespace {

// UTF-8 text of a wide path for messages (wchar_t holds UTF-32 here); values
// that are no code point become '?'.
std::string Utf8OfWidePath(const wchar_t* path)
{
    std::string text;
    for (; *path; ++path) {
        const auto c = static_cast<unsigned long>(*path);
        if (c < 0x80) {
            text += char(c);
        } else if (c < 0x800) {
            text += char(0xC0 | (c >> 6));
            text += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000 && (c < 0xD800 || c > 0xDFFF)) {
            text += char(0xE0 | (c >> 12));
            text += char(0x80 | ((c >> 6) & 0x3F));
            text += char(0x80 | (c & 0x3F));
        } else if (c >= 0x10000 && c < 0x110000) {
            text += char(0xF0 | (c >> 18));
            text += char(0x80 | ((c >> 12) & 0x3F));
            text += char(0x80 | ((c >> 6) & 0x3F));
            text += char(0x80 | (c & 0x3F));
        } else {
            text += '?';
        }
    }
    return text;
}

// Opens a file image for a path of either character type; pathText is the
// path as the messages show it.
template <class Path>
ErrorCode OpenFileImage(const Path& path, const std::string& pathText, void** handle)
{
    ThreadPool* pool = Sdk::Instance()->GetThreadPool();
    try {
        *handle = new CaptureImage(pool, path);
        return ErrorCode::Success;
    } catch (const char* text) {
        return SdkError::SetText(ErrorCode::UnhandledException, kUnit, __LINE__, text);
    } catch (const std::bad_alloc&) {
        return SdkError::SetText(ErrorCode::ProcessingFailed, kUnit, __LINE__, ErrorText::kAllocationFailed);
    } catch (const std::runtime_error& e) {
        return SdkError::SetText(ErrorCode::FileOpenFailed, kUnit, __LINE__, e.what());
    } catch (...) {
        return OSTREL_SDK_ERROR(ErrorCode::UnhandledException, kUnit, ErrorText::kUnhandledOpeningFile,
                                pathText.c_str());
    }
}

constexpr char kNullPathText[] = "(null)";

} // namespace

ErrorCode RawImage_CreateImageFromFile(const char* path, void** handle)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (path == nullptr)
            return OSTREL_SDK_ERROR(ErrorCode::UnhandledException, kUnit, ErrorText::kUnhandledOpeningFile,
                                    kNullPathText);
        if (handle == nullptr)
            return FlatImage::ArgumentNull(ErrorText::kArgNull, __LINE__);
        return OpenFileImage(std::string(path), path, handle);
    });
}

ErrorCode RawImage_CreateImageFromFile(const wchar_t* path, void** handle)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (path == nullptr)
            return OSTREL_SDK_ERROR(ErrorCode::UnhandledException, kUnit, ErrorText::kUnhandledOpeningFile,
                                    kNullPathText);
        if (handle == nullptr)
            return FlatImage::ArgumentNull(ErrorText::kArgNull, __LINE__);
        return OpenFileImage(std::wstring(path), Utf8OfWidePath(path), handle);
    });
}

ErrorCode RawImage_CreateImageFromBuffer(const unsigned char* data, unsigned size, void** handle)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (data == nullptr)
            return FlatImage::ArgumentNull(ErrorText::kBufferArgNull, __LINE__);
        if (handle == nullptr)
            return FlatImage::ArgumentNull(ErrorText::kArgNull, __LINE__);
        ThreadPool* pool = Sdk::Instance()->GetThreadPool();
        try {
            *handle = new CaptureImage(pool, data, size);
            return ErrorCode::Success;
        } catch (const char* text) {
            return SdkError::SetText(ErrorCode::UnhandledException, kUnit, __LINE__, text);
        } catch (const std::bad_alloc&) {
            return SdkError::SetText(ErrorCode::ProcessingFailed, kUnit, __LINE__, ErrorText::kAllocationFailed);
        } catch (...) {
            return SdkError::SetText(ErrorCode::UnhandledException, kUnit, __LINE__,
                                     ErrorText::kUnhandledInitFromBuffer);
        }
    });
}

ErrorCode RawImage_Retain(void* image)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (image == nullptr)
            return FlatImage::ArgumentNull(ErrorText::kImageArgNull, __LINE__);
        FlatImage::From(image).Retain();
        return ErrorCode::Success;
    });
}

ErrorCode RawImage_Release(void* image)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (image == nullptr)
            return FlatImage::ArgumentNull(ErrorText::kImageArgNull, __LINE__);
        FlatImage::From(image).Release();
        return ErrorCode::Success;
    });
}

ErrorCode RawImage_AbortIceProcessing(void* image)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (image == nullptr)
            return FlatImage::ArgumentNull(ErrorText::kImageArgNull, __LINE__);
        return FlatImage::From(image).AbortIceProcessing();
    });
}

} // namespace Nv::OstrelC
