// The histogram estimators of CImgOpWhiteBalance.
#include "engine/ops/bayer/ImgOpWhiteBalance.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Nv::IC {

// Returns 0 with factors of 1 when there are fewer than 2 bins, no samples, or a channel with an
// empty upper part. total is red's sample count and serves as the count of all three channels.
float CImgOpWhiteBalance::GetWBFactorsCmos_histogramAvg(const uint32_t* red, const uint32_t* green,
                                                        const uint32_t* blue, uint32_t bins, uint32_t percent,
                                                        float factors[3]) {
    factors[0] = factors[1] = factors[2] = 1.0f;
    if (bins < 2) return 0.0f;
    const uint32_t* h[3] = {red, green, blue};
    int64_t total = 0;
    for (uint32_t i = 0; i < bins; ++i) total += red[i];
    if (total == 0) return 0.0f;
    const float ftotal = float(total);

    // Samples in the last bin are clipped and say nothing about the colour.
    int64_t top[3];
    for (int c = 0; c < 3; ++c) top[c] = std::max<int64_t>(0, total - h[c][bins - 1]);
    // q is the product of the three unclipped fractions times 0.95: with 10 % of each channel
    // clipped, 0.9^3 x 0.95 = 0.69.
    float q = (float(top[2]) / ftotal) * (float(top[0]) / ftotal) * 0.95f * (float(top[1]) / ftotal);
    // Dark channels (many samples in the lowest 32 bins) lower it further.
    const uint32_t dark = std::min<uint32_t>(32, bins);
    for (int c = 0; c < 3; ++c) {
        int64_t low = 0;
        for (uint32_t i = 0; i < dark; ++i) low += h[c][i];
        const float f = float(total - low) / ftotal;
        if (f < 1.0f) q *= f;
    }

    float mean[3];
    for (int c = 0; c < 3; ++c) {
        // The walk goes down from the bin below the clipped one. It stops after the bin that takes
        // acc past percent of the unclipped samples, so slightly more than that share is averaged,
        // and bin 0 is never included. With top 1000 and percent 50, bins are summed until acc
        // exceeds 500.
        const int64_t limit = top[c] * int64_t(percent) / 100;
        int64_t acc = 0;
        uint64_t ws = 0;
        for (uint32_t i = bins - 2; i > 0 && acc <= limit; --i) {
            acc += h[c][i];
            ws += uint64_t(i) * h[c][i];
        }
        if (ws == 0) return 0.0f;
        // The 0.5 moves the mean to the bin centre. The factors then give 1 to the brightest
        // channel and mx / mean to the others.
        mean[c] = float(ws) / float(acc) + 0.5f;
    }
    const float mx = std::max(mean[0], std::max(mean[1], mean[2]));
    for (int c = 0; c < 3; ++c) factors[c] = mx / mean[c];
    return q * q;
}

float CImgOpWhiteBalance::simpleLineFit(const uint32_t* map, uint32_t bins, float fraction) {
    if (bins < 6) return -1.0f;
    // low is the total over 64. Fitting starts at bin 5, skips bins at or below low and stops at
    // the first bin at or above high. Any included bin adds at least 25 to sxx, so sxx <= 5 means
    // no bin qualified.
    const uint32_t low = map[bins - 1] >> 6;
    const float high = fraction * float(map[bins - 1]);
    int64_t sxy = 0, sxx = 0;
    for (uint32_t i = 5; i < bins; ++i) {
        if (map[i] <= low) continue;
        if (float(map[i]) >= high) break;
        sxy += int64_t(map[i]) * i;
        sxx += int64_t(i) * i;
    }
    if (sxx <= 5) return -1.0f;
    return float(double(sxy) / double(sxx));
}

float CImgOpWhiteBalance::MatchHistograms_WB(const uint32_t* a, const uint32_t* g, uint32_t bins,
                                             float* confidence) {
    *confidence = 0.0f;
    if (bins == 0) return 1.0f;
    // map[i]: the green bin at which green's cumulative count first reaches
    // a's at bin i. Both channels count one sample per quad, so the search
    // ends inside the table; it stops at the last bin in any case.
    std::vector<uint32_t> map(bins);
    uint32_t j = 0;
    for (uint32_t i = 0; i < bins; ++i) {
        while (j < bins - 1 && g[j] < a[i]) ++j;
        map[i] = j;
    }

    float sumQuality = 0.0f, smax = 0.0f, weights = 0.0f, weighted = 0.0f;
    float p = 0.25f;
    // Fifteen upper limits run from 0.25 to 0.95 of the total. Quality is 0.01 over (mean relative
    // error + 0.01): an error of 0 gives 1 and an error of 0.01 gives 0.5.
    for (int step = 0; step < 15; ++step, p += 0.05f) {
        const float s = simpleLineFit(map.data(), bins, p);
        if (!(s >= 0.0f)) continue;
        const float high = p * float(map[bins - 1]);
        float quality = 9.9999e-6f;
        if (bins >= 6 && float(map[5]) <= high) {
            float e = 0.0f;
            uint32_t count = 0;
            for (uint32_t i = 5; i < bins && float(map[i]) <= high; ++i, ++count)
                e += std::fabs(float(map[i]) - float(i) * s) / (float(i) * s + 8.0f);
            quality = 0.01f / (e / float(count) + 0.01f);
        }
        // Failed fits skip this step but still count in the division by 15 below.
        sumQuality += quality;
        smax = std::max(smax, s);
        // Steep, well-fitting slopes dominate through the fourth power of s x quality.
        const float w = (s * s * quality) * (s * s * quality);
        weights += w;
        weighted += w * s;
    }
    *confidence = sumQuality / 15.0f;
    // The weighted slope is averaged with the largest slope; 1 when no fit succeeded.
    return weights > 0.0f ? (weighted / weights + smax) * 0.5f : 1.0f;
}

float CImgOpWhiteBalance::findAndMatchCrossing(const uint32_t* a, const uint32_t* g, uint32_t bins,
                                               float fraction) {
    if (bins < 10) return 0.0f;
    const float levelA = float(a[bins - 1]) * fraction, levelG = float(g[bins - 1]) * fraction;
    if (levelA < float(a[8]) || levelG < float(g[8])) return 0.0f;
    // Fractional bin at which the cumulative count h passes `level`.
    auto crossing = [bins](const uint32_t* h, float level, float& at) {
        const uint32_t whole = uint32_t(level);
        for (uint32_t k = 8; k < bins - 1; ++k)
            if (h[k] > whole) {
                // Linear interpolation inside bin k: h[k - 1] = 90, h[k] = 110 and level 100 give
                // at = k - 1 + 0.5. The search starts at bin 8 and excludes the last bin.
                at = float(k - 1) + (level - float(h[k - 1])) / float(h[k] - h[k - 1]);
                return true;
            }
        return false;
    };
    float atA = 0.0f, atG = 0.0f;
    // Without a crossing in a, atA is 10000. With 512 bins the ratio then stays below 0.0511, and
    // wbFromCrossings rejects it.
    if (!crossing(a, levelA, atA)) atA = 10000.0f;
    if (!crossing(g, levelG, atG)) return 0.0f;
    // A channel that crosses at half of green's bin has gain 2 relative to green.
    return atG / atA;
}

float CImgOpWhiteBalance::wbFromCrossings(const uint32_t* a, const uint32_t* g, uint32_t bins,
                                          float* confidence) {
    *confidence = 0.0f;
    if (bins < 2) return 1.0f;
    float sum = 0.0f, rmax = 0.0f, rmin = 100.0f;
    uint32_t count = 0;
    const float lastG = float(g[bins - 1] - g[bins - 2]), lastA = float(a[bins - 1] - a[bins - 2]);
    float p = 0.75f;
    for (int step = 0; step < 25; ++step, p += 0.01f) {
        // A quantile inside the clipped last bin has no crossing to match.
        if (lastG > p * float(g[bins - 1]) || lastA > p * float(a[bins - 1])) continue;
        const float r = findAndMatchCrossing(a, g, bins, p);
        if (r >= 0.0625f && r <= 16.0f) {
            sum += r;
            ++count;
            rmax = std::max(rmax, r);
            rmin = std::min(rmin, r);
        }
    }
    // At least four accepted ratios are needed, and one largest and one smallest are dropped from
    // the mean. Ratios 1.9, 2.0, 2.0 and 2.1 give mean 2.0 and confidence (1 - 0.2 / 2)^2 = 0.81.
    if (count <= 3) return 1.0f;
    const float mean = (sum - rmax - rmin) / float(count - 2);
    const float e = 1.0f - (rmax - rmin) / mean;
    *confidence = e < 0.0f ? 0.0f : e * e;
    return mean;
}

float CImgOpWhiteBalance::checkHistogram(const uint32_t* h, uint32_t bins) {
    if (bins == 0) return 0.0f;
    const float total = float(h[bins - 1]);
    int32_t lo = 0, hi = int32_t(bins) - 1;
    bool anyHi = false;
    for (uint32_t i = 0; i < bins; ++i) {
        // lo and hi end as the last bins below 2 % and 98 % of the total. With lo 3 and hi 11, the
        // spread of 8 gives 0.5, and hi <= 31 then scales it by 11 / 32 to about 0.17.
        if (float(h[i]) < 0.02f * total) lo = int32_t(i);
        if (float(h[i]) < 0.98f * total) {
            hi = int32_t(i);
            anyHi = true;
        }
    }
    if (!anyHi) hi = int32_t(bins) - 1;
    float v = hi - lo > 15 ? 1.0f : float(hi - lo) * 0.0625f;
    if (hi <= 31) v *= float(hi) * 0.03125f;
    return v;
}

}  // namespace Nv::IC
