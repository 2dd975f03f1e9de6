#pragma once
// The seven predictors of the lossless-JPEG process, shared by the decoder and
// the encoder so both sides of a tile agree bit for bit.
//
// Ra is the previous sample of the same component, Rb the sample above, Rc the
// sample above Ra. Shifts are arithmetic and the division truncates (the
// operands are never negative there). Predictor 0 predicts 0.
#include <cstdint>

template <int Predictor>
inline int LosslessJpegPredict(int ra, int rb, int rc) {
    if constexpr (Predictor == 1) return ra;
    else if constexpr (Predictor == 2) return rb;
    else if constexpr (Predictor == 3) return rc;
    else if constexpr (Predictor == 4) return ra + rb - rc;
    else if constexpr (Predictor == 5) return ra + ((rb - rc) >> 1);
    else if constexpr (Predictor == 6) return rb + ((ra - rc) >> 1);
    else if constexpr (Predictor == 7) return (ra + rb) / 2;
    else return 0;
}

// The prediction of sample `col` of a line of interleaved components:
// the first line predicts from the left neighbour (its first samples from
// 2^(precision - 1)), the first sample of each component in later lines from
// the sample above, and all others by the scan's predictor.
template <int Predictor>
inline int LosslessJpegPrediction(const uint16_t* cur, const uint16_t* prev, int col, int components,
                                  int precision) {
    if (!prev) return col < components ? 1 << (precision - 1) : cur[col - components];
    if (col < components) return prev[col];
    return LosslessJpegPredict<Predictor>(cur[col - components], prev[col], prev[col - components]);
}

// Runtime dispatch to a predictor-specialised function object:
// f.template operator()<P>() for P in 0..7.
template <typename F>
inline decltype(auto) WithLosslessJpegPredictor(int predictor, F&& f) {
    switch (predictor) {
    case 1: return f.template operator()<1>();
    case 2: return f.template operator()<2>();
    case 3: return f.template operator()<3>();
    case 4: return f.template operator()<4>();
    case 5: return f.template operator()<5>();
    case 6: return f.template operator()<6>();
    case 7: return f.template operator()<7>();
    default: return f.template operator()<0>();
    }
}
