// COperationChain: construction, the backward region propagation, the
// cumulative paddings and the region queries of the runner.
#include "engine/core/OperationChain.h"

#include "engine/foundation/Settings.h"

#include <algorithm>
#include <cmath>

namespace Nv::IC {

namespace {

constexpr const char* kProxyName = "CreateBaseProxy";

int32_t ClearLowestBit(int32_t x) { return int32_t(uint32_t(x) & ~1u); }

// The run's output region: on the proxy path the source region at the
// processing scale (products in single precision), on the full path the
// source region widened to start on the Bayer grid and to cover it.
SRegion OutputRegion(const SRegion& source, float scale, bool proxyPath) {
    if (proxyPath) {
        return SRegion{int32_t(std::floor(float(source.top) * scale)), int32_t(std::floor(float(source.left) * scale)),
                       int32_t(std::ceil(float(source.width) * scale)),
                       int32_t(std::ceil(float(source.height) * scale))};
    }
    const int32_t top = ClearLowestBit(source.top), left = ClearLowestBit(source.left);
    return SRegion{top, left, ClearLowestBit(source.left + source.width - left + 1),
                   ClearLowestBit(source.top + source.height - top + 1)};
}

}  // namespace

COperationChain::COperationChain() = default;

COperationChain::COperationChain(Settings* settings, CImageBuffer* input) {
    if (input != nullptr && input->GetPixelFormat() == ePixelFormat_Gray16) {
        mOperations = InitFocusMaskingChain(settings);
    } else {
        mOperations = InitDecodeBayerChain(settings);
        OperationList colour = InitColorProcessingChain(settings);
        mOperations.insert(mOperations.end(), colour.begin(), colour.end());
    }
    ComputeROIFullPipeline(settings);
}

COperationChain::COperationChain(OperationList operations, Settings* settings) : mOperations(std::move(operations)) {
    ComputeROIFullPipeline(settings);
}

COperationChain::~COperationChain() = default;

void COperationChain::ComputeROIFullPipeline(Settings* settings) {
    const int n = Size();
    const float s = settings->mScale;
    const bool proxyPath = IsProxyScale(s);
    const SRegion source = settings->mSourceRegion;

    mRegions.assign(size_t(n), SRegion{});
    mPaddingHorizontal.assign(size_t(n), 0);
    mPaddingVertical.assign(size_t(n), 0);
    mScale = proxyPath ? double(s) : 1.0;
    mProxyIndex = 1;
    mProxyRegion = SRegion{};
    if (n == 0) return;

    const int last = n - 1;
    mRegions[size_t(last)] = OutputRegion(source, s, proxyPath);
    for (int i = last; i >= 1; --i) mRegions[size_t(i - 1)] = mOperations[size_t(i)]->GetSrcROI(mRegions[size_t(i)]);

    if (proxyPath) {
        // The operations up to the proxy read the raw input: they work on the
        // whole source. The last region stays the output region even when
        // the proxy ends the chain, so that the run's output has the reduced
        // size (a cache-building run is the proxy alone).
        mProxyRegion = SRegion{0, 0, source.width, source.height};
        for (int j = 0; j < n; ++j) {
            mProxyIndex = j + 1;
            if (j < last) mRegions[size_t(j)] = mProxyRegion;
            if (mOperations[size_t(j)]->GetName() == kProxyName) break;
        }
    }

    for (int i = 1; i < n; ++i) {
        int horizontal = 0, vertical = 0;
        mOperations[size_t(i)]->GetPadding(horizontal, vertical);
        mPaddingHorizontal[size_t(i)] = mPaddingHorizontal[size_t(i - 1)] + horizontal;
        mPaddingVertical[size_t(i)] = mPaddingVertical[size_t(i - 1)] + vertical;
    }
}

SRegion COperationChain::GetAbsROI(int i) const {
    if (Size() == 1) return mProxyRegion;
    return mRegions[size_t(i)];
}

SRegion COperationChain::GetRelROI(int i) const {
    const int n = Size();
    if (n == 1) return SRegion{0, 0, mRegions[0].width, mRegions[0].height};
    // Operations before the proxy work on the raw source; their place in the
    // buffers is the one of the first operation after it. On the full path
    // every operation writes its own region, operation 0 included.
    const int sized = IsProxyPath() ? std::min(std::max(mProxyIndex, i), n - 1) : i;
    const SRegion& region = mRegions[size_t(sized)];
    return SRegion{mPaddingVertical[size_t(i)], mPaddingHorizontal[size_t(i)], region.width, region.height};
}

SRegion COperationChain::GetMaxROI() const { return mOperations.empty() ? SRegion{} : GetRelROI(Size() - 1); }

SRegion COperationChain::GetOutputROI() const { return mRegions.empty() ? SRegion{} : mRegions.back(); }

EPixelFormat COperationChain::GetOutputFormat() const {
    return mOperations.empty() ? ePixelFormat_None : mOperations.back()->GetOutputFormat();
}

void COperationChain::GetTotalPadding(int& horizontal, int& vertical) const {
    horizontal = 0;
    vertical = 0;
    for (const auto& operation : mOperations) {
        int h = 0, v = 0;
        operation->GetPadding(h, v);
        horizontal += h;
        vertical += v;
    }
}

void COperationChain::RemoveUnusedROI(int start, int end) {
    auto keep = [start, end](auto& list) {
        const int size = int(list.size());
        const int first = std::clamp(start, 0, size), stop = std::clamp(end, first, size);
        list.erase(list.begin() + stop, list.end());
        list.erase(list.begin(), list.begin() + first);
    };
    keep(mRegions);
    keep(mPaddingHorizontal);
    keep(mPaddingVertical);
}

}  // namespace Nv::IC
