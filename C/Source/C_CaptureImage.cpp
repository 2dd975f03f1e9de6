// The flat image functions: opening an image from a path or a memory block,
// and its reference count (see Ostrel/C/RawImage.h).
//
// Opening translates what the image object throws into the codes clients
// know: its own C-string texts are 1, the file source's runtime errors 6,
// and a failed open leaves nothing behind and the caller's handle untouched.
#include "C/Source/C_CaptureImage.h"

#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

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

// Stores the image that make() builds in *handle. A thrown text of the image
// object is 1 with that text and memory exhaustion 13; a runtime error is
// given to onRuntimeError, anything else to onOther. Nothing is left behind
// and *handle is untouched on failure.
template <class Make, class OnRuntimeError, class OnOther>
ErrorCode OpenImage(void** handle, Make&& make, OnRuntimeError&& onRuntimeError, OnOther&& onOther)
{
    try {
        *handle = make();
        return ErrorCode::Success;
    } catch (const char* text) {
        return SdkError::SetText(ErrorCode::UnhandledException, kUnit, __LINE__, text);
    } catch (const std::bad_alloc&) {
        return SdkError::SetText(ErrorCode::ProcessingFailed, kUnit, __LINE__, ErrorText::kAllocationFailed);
    } catch (const std::runtime_error& e) {
        return onRuntimeError(e);
    } catch (...) {
        return onOther();
    }
}

// Opens a file image for a path of either character type; pathText is the
// path as the messages show it. The byte source's errors are 6.
template <class Path>
ErrorCode OpenFileImage(const Path& path, const std::string& pathText, void** handle)
{
    ThreadPool* pool = Sdk::Instance()->GetThreadPool();
    return OpenImage(
        handle, [&] { return new CaptureImage(pool, path); },
        [](const std::runtime_error& e) {
            return SdkError::SetText(ErrorCode::FileOpenFailed, kUnit, __LINE__, e.what());
        },
        [&] {
            return OSTREL_SDK_ERROR(ErrorCode::UnhandledException, kUnit, ErrorText::kUnhandledOpeningFile,
                                    pathText.c_str());
        });
}

// The creation from a path of either character type, after its argument
// tests; a null path is reported like an opening failure.
template <class Char>
ErrorCode CreateFromPath(const Char* path, void** handle)
{
    if (path == nullptr)
        return OSTREL_SDK_ERROR(ErrorCode::UnhandledException, kUnit, ErrorText::kUnhandledOpeningFile, "(null)");
    if (handle == nullptr)
        return FlatImage::ArgumentNull(ErrorText::kArgNull, __LINE__);
    if constexpr (std::is_same_v<Char, char>)
        return OpenFileImage(std::string(path), path, handle);
    else
        return OpenFileImage(std::wstring(path), Utf8OfWidePath(path), handle);
}

} // namespace

ErrorCode RawImage_CreateImageFromFile(const char* path, void** handle)
{
    return GuardFlatCall(__func__, kUnit, [&] { return CreateFromPath(path, handle); });
}

ErrorCode RawImage_CreateImageFromFile(const wchar_t* path, void** handle)
{
    return GuardFlatCall(__func__, kUnit, [&] { return CreateFromPath(path, handle); });
}

ErrorCode RawImage_CreateImageFromBuffer(const unsigned char* data, unsigned size, void** handle)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (data == nullptr)
            return FlatImage::ArgumentNull(ErrorText::kBufferArgNull, __LINE__);
        if (handle == nullptr)
            return FlatImage::ArgumentNull(ErrorText::kArgNull, __LINE__);
        ThreadPool* pool = Sdk::Instance()->GetThreadPool();
        const auto unhandled = [] {
            return SdkError::SetText(ErrorCode::UnhandledException, kUnit, __LINE__,
                                     ErrorText::kUnhandledInitFromBuffer);
        };
        return OpenImage(
            handle, [&] { return new CaptureImage(pool, data, size); },
            [&](const std::runtime_error&) { return unhandled(); }, unhandled);
    });
}

ErrorCode RawImage_Retain(void* image)
{
    return GuardFlatCall(__func__, kUnit, [&] {
        return FlatImage::OnImage(image, [](CaptureImage& i) { i.Retain(); return ErrorCode::Success; },
                                  ErrorText::kImageArgNull);
    });
}

ErrorCode RawImage_Release(void* image)
{
    return GuardFlatCall(__func__, kUnit, [&] {
        return FlatImage::OnImage(image, [](CaptureImage& i) { i.Release(); return ErrorCode::Success; },
                                  ErrorText::kImageArgNull);
    });
}

ErrorCode RawImage_AbortIceProcessing(void* image)
{
    return GuardFlatCall(__func__, kUnit, [&] {
        return FlatImage::OnImage(image, [](CaptureImage& i) { return i.AbortIceProcessing(); },
                                  ErrorText::kImageArgNull);
    });
}

} // namespace Nv::OstrelC
