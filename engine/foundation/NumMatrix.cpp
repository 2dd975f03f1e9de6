/*
 * Dense double matrices stored column- or row-major, plus vector helpers, norms, products, a
 * Gram-Schmidt QR factorisation and solvers built on it. A matrix either owns its array or views a
 * caller's or another matrix's array; a view is flagged foreign and is never freed here.
 * Construction does not throw when allocation fails: it leaves format None, and later element
 * operations then throw a C string. FactorQR stores Q and R inside the matrix; solve and inv need
 * that factorisation and reject factors judged singular. Transposes, clones and the Q/R accessors
 * share storage, so they are valid only while the owner's array lives.
 */
#include "engine/foundation/NumMatrix.h"

#include "engine/foundation/Random.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace Nv::IC {

namespace {

// Bit of mFlags meaning mData belongs to someone else: a caller's array, or another matrix's
// storage for clones and transposes. The destructor then leaves the array alone.
constexpr int32_t kFlagForeignData = 1;

// A column whose norm leaves this range is rescaled to 1 before it is
// projected, so that the squares in nrm2 and dot neither overflow nor
// underflow (2^-485 and (2^53 - 1) 2^433).
constexpr double kColumnTiny = 0x1p-485;
constexpr double kColumnHuge = 0x1.fffffffffffffp+485;

// Limits of FactorQR's re-orthogonalisation: a column gets at most ten projection passes and is
// rejected unless one of the first eight is accepted.
constexpr int kMaxPasses = 10;
constexpr int kMaxGoodPasses = 8;

}  // namespace

// --- construction ------------------------------------------------------------

CNumMatrix::CNumMatrix(unsigned rows, unsigned cols, NumMatrixFormat format)
    : mRows(rows == 0 ? 1 : rows), mCols(cols == 0 ? 1 : cols), mFormat(format) {
    // A zero dimension is raised to 1, so every matrix has at least one element. Format None
    // allocates nothing; the () value-initialises, so a new array starts all zeros.
    if (mFormat == NumMatrixFormatNone) return;
    const size_t count = size_t(mRows) * mCols;
    // Guards the byte count against size_t overflow. An oversized request, like a failed nothrow
    // allocation, yields a matrix without storage rather than an exception.
    if (count > SIZE_MAX / sizeof(double)) {
        mFormat = NumMatrixFormatNone;
        return;
    }
    mData = new (std::nothrow) double[count]();
    if (mData == nullptr) mFormat = NumMatrixFormatNone;
}

// Wraps the caller's array without copying. The caller keeps ownership and must keep the array
// alive while this matrix, or any clone or transpose of it, is used.
CNumMatrix::CNumMatrix(unsigned rows, unsigned cols, double* data, NumMatrixFormat format)
    : mRows(rows == 0 ? 1 : rows), mCols(cols == 0 ? 1 : cols), mFormat(format), mFlags(kFlagForeignData),
      mData(data) {
    if (format != NumMatrixFormatColMajor && format != NumMatrixFormatRowMajor)
        throw "CNumMatrix::CNumMatrix: unsupported matrix format.";
}

// The QR factors are owned and always freed; the element array is freed only when it was allocated
// here.
CNumMatrix::~CNumMatrix() {
    FreeFactors();
    if ((mFlags & kFlagForeignData) == 0) delete[] mData;
}

// Format None counts as size 0; any other format without data throws.
size_t CNumMatrix::GetDataSize() const {
    if (mFormat == NumMatrixFormatNone) return 0;
    if (!HasData()) throw "CNumMatrix::GetDataSize: unknown data format.";
    return size_t(mRows) * mCols * sizeof(double);
}

void CNumMatrix::zeros() {
    if (!HasData()) throw "CNumMatrix::zero: format not supported.";
    std::fill_n(mData, size_t(mRows) * mCols, 0.0);
}

// A non-square matrix gets ones on its first min(rows, cols) diagonal entries; e.g. a 6x4 matrix
// gets four.
void CNumMatrix::eye() {
    if (!HasData()) throw "CNumMatrix::eye: format not supported.";
    zeros();
    const unsigned d = std::min(mRows, mCols);
    for (unsigned k = 0; k < d; ++k) mData[Index(int(k), int(k))] = 1.0;
}

// The constructor already zero-fills. The call makes a matrix without storage throw, so the
// factory deletes it instead of returning an unusable object.
CNumMatrix* CNumMatrix::zeros(unsigned rows, unsigned cols, NumMatrixFormat format) {
    auto* m = new CNumMatrix(rows, cols, format);
    try {
        m->zeros();
    } catch (...) {
        delete m;
        throw;
    }
    return m;
}

CNumMatrix* CNumMatrix::eye(unsigned rows, unsigned cols, NumMatrixFormat format) {
    auto* m = new CNumMatrix(rows, cols, format);
    try {
        m->eye();
    } catch (...) {
        delete m;
        throw;
    }
    return m;
}

// --- copies and views ----------------------------------------------------------

CNumMatrix* CNumMatrix::Copy() const {
    // A deep copy that owns its array: the foreign bit is cleared, other flags and the trait are
    // kept, but the QR factors are not copied. A None source gives a None copy without throwing.
    auto* c = new CNumMatrix(mRows, mCols, mFormat);
    c->mTrait = mTrait;
    c->mFlags = mFlags & ~kFlagForeignData;
    if (c->HasData() && HasData()) std::memcpy(c->mData, mData, GetDataSize());
    return c;
}

// A shallow view on the same array, flagged foreign so deleting it leaves the data untouched. It
// is valid only while the source's storage lives.
CNumMatrix* CNumMatrix::Clone() const {
    auto* c = new CNumMatrix(mRows, mCols, mData, mFormat);
    c->mTrait = mTrait;
    c->mFlags = mFlags | kFlagForeignData;
    return c;
}

// Rearranges element by element through Index; when the format is unchanged it falls back to Copy.
// The result keeps the trait but has no factors.
CNumMatrix* CNumMatrix::CopyAs(NumMatrixFormat format) const {
    if (format == mFormat) return Copy();
    if (mFormat == NumMatrixFormatNone) throw "CNumMatrix::CopyAs: undefined matrix.";
    if (!HasData()) throw "CNumMatrix::CopyAs: source format not supported.";
    if (format != NumMatrixFormatColMajor && format != NumMatrixFormatRowMajor)
        throw "CNumMatrix::CopyAs: destination format not supported.";
    auto* c = new CNumMatrix(mRows, mCols, format);
    c->mTrait = mTrait;
    if (c->HasData())
        for (unsigned j = 0; j < mCols; ++j)
            for (unsigned i = 0; i < mRows; ++i) c->mData[c->Index(int(i), int(j))] = mData[Index(int(i), int(j))];
    return c;
}

// Transposes without copying: swapping the dimensions and the storage order makes the view's (j,
// i) the same memory as a's (i, j). E.g. a 6x4 column-major a keeps (i, j) at i + 6j, which the
// 4x6 row-major view reads as its (j, i). The trait is not carried over.
CNumMatrix* CNumMatrix::trans(const CNumMatrix* a) {
    if (!a->HasData()) throw "CNumMatrix::trans: Can not transpose matrix of that format.";
    const NumMatrixFormat other =
        a->mFormat == NumMatrixFormatColMajor ? NumMatrixFormatRowMajor : NumMatrixFormatColMajor;
    auto* t = new CNumMatrix(a->mCols, a->mRows, a->mData, other);
    t->mFlags = a->mFlags | kFlagForeignData;
    return t;
}

// With x null, entry (i, j) is 1 / (i + j + 2), so (0, 0) is 0.5; otherwise it is 1 / (x[i] +
// y[j]), and y defaults to x. A matrix without storage is returned unfilled.
CNumMatrix* CNumMatrix::GalleryCauchy(unsigned rows, unsigned cols, const double* x, const double* y) {
    if (y == nullptr) y = x;
    auto* c = new CNumMatrix(rows, cols, NumMatrixFormatColMajor);
    if (!c->HasData()) return c;
    for (unsigned j = 0; j < c->mCols; ++j)
        for (unsigned i = 0; i < c->mRows; ++i)
            c->mData[c->Index(int(i), int(j))] = x != nullptr ? 1.0 / (x[i] + y[j]) : 1.0 / (double(i) + j + 2);
    return c;
}

// --- element access ------------------------------------------------------------

double CNumMatrix::GetVal(int i, int j) const {
    if (!HasData()) throw "CNumMatrix::GetVal: Format not supported.";
    return mData[Index(i, j)];
}

void CNumMatrix::SetVal(int i, int j, double value) {
    if (!HasData()) throw "CNumMatrix::SetVal: Format not supported.";
    mData[Index(i, j)] = value;
}

// Raw pointer to column j, contiguous only in column-major storage; j is not checked.
double* CNumMatrix::GetColP(int j) const {
    if (mFormat != NumMatrixFormatColMajor) throw "CNumMatrix::GetColP: Format not supported.";
    return mData + size_t(j) * mRows;
}

double* CNumMatrix::GetRowP(int i) const {
    if (mFormat != NumMatrixFormatRowMajor) throw "CNumMatrix::GetRowP: Format not supported.";
    return mData + size_t(i) * mCols;
}

// dst must hold mRows values; row-major storage is gathered with a stride of mCols.
void CNumMatrix::GetCol(int j, double* dst) const {
    if (mFormat == NumMatrixFormatColMajor) {
        std::memcpy(dst, mData + size_t(j) * mRows, mRows * sizeof(double));
    } else if (mFormat == NumMatrixFormatRowMajor) {
        for (unsigned i = 0; i < mRows; ++i) dst[i] = mData[size_t(i) * mCols + size_t(j)];
    } else {
        throw "CNumMatrix::GetCol: Format not supported.";
    }
}

void CNumMatrix::GetRow(int i, double* dst) const {
    if (mFormat == NumMatrixFormatRowMajor) {
        std::memcpy(dst, mData + size_t(i) * mCols, mCols * sizeof(double));
    } else if (mFormat == NumMatrixFormatColMajor) {
        for (unsigned j = 0; j < mCols; ++j) dst[j] = mData[size_t(i) + size_t(j) * mRows];
    } else {
        throw "CNumMatrix::GetRow: Format not supported.";
    }
}

// dst receives mRows x mCols values laid out in the requested format: one memcpy when the format
// matches, otherwise one gather per row or column.
void CNumMatrix::Extract(double* dst, NumMatrixFormat format) const {
    if (format == mFormat && HasData()) {
        std::memcpy(dst, mData, GetDataSize());
    } else if (format == NumMatrixFormatRowMajor) {
        for (unsigned i = 0; i < mRows; ++i) GetRow(int(i), dst + size_t(i) * mCols);
    } else if (format == NumMatrixFormatColMajor) {
        for (unsigned j = 0; j < mCols; ++j) GetCol(int(j), dst + size_t(j) * mRows);
    } else {
        throw "CNumMatrix::GetCol: Format not supported.";
    }
}

// --- vector helpers --------------------------------------------------------------

double CNumMatrix::nrm2(const double* x, int n) {
    if (n <= 0) return 0.0;
    double s = 0.0, t = 0.0;
    for (int i = 0; i < n; ++i) {
        s += x[i] * x[i];
        t += std::fabs(x[i]);
    }
    // The plain sum is exact enough unless it overflowed, or squares may have
    // underflowed by more than a rounding error of the sum (each lost square
    // is below DBL_MIN, so n of them are negligible above n DBL_MIN / eps).
    if (s <= DBL_MAX && s >= n * (DBL_MIN / DBL_EPSILON)) return std::sqrt(s);
    // A zero sum of magnitudes means every element is zero; this is reached only when the plain
    // sum fell below the underflow bound.
    if (t == 0.0) return 0.0;
    // Rescale by the sum of magnitudes; when that sum itself overflows, or
    // its reciprocal does (subnormal data), by the largest magnitude, so the
    // norm of huge or tiny vectors stays finite.
    double scale = t;
    if (!(t <= DBL_MAX) || !(1.0 / t <= DBL_MAX)) {
        scale = 0.0;
        for (int i = 0; i < n; ++i) scale = std::max(scale, std::fabs(x[i]));
    }
    // Example: for {3e200, 4e200} the plain sum overflows but t = 7e200 is finite, so scale = t.
    // The rescaled sum is 25/49, and sqrt(25/49) x 7e200 = 5e200.
    double s2 = 0.0;
    const double r = 1.0 / scale;
    // When the scale is subnormal its reciprocal overflows, so each element is divided by it
    // instead.
    if (r <= DBL_MAX) {
        for (int i = 0; i < n; ++i) s2 += (x[i] * r) * (x[i] * r);
    } else {
        for (int i = 0; i < n; ++i) s2 += (x[i] / scale) * (x[i] / scale);
    }
    return std::sqrt(s2) * scale;
}

// Squares of floats always fit the range of double, so plain accumulation in double needs no
// rescaling.
float CNumMatrix::nrm2(const float* x, int n) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += double(x[i]) * x[i];
    return float(std::sqrt(s));
}

double CNumMatrix::dot(const double* x, const double* y, int n) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += x[i] * y[i];
    return s;
}

void CNumMatrix::scal(double* x, int n, double a) {
    for (int i = 0; i < n; ++i) x[i] *= a;
}

void CNumMatrix::scal(float* x, int n, float a) {
    for (int i = 0; i < n; ++i) x[i] *= a;
}

// y = a x + y, computed in place in y.
void CNumMatrix::axpy(const double* x, double* y, int n, double a) {
    for (int i = 0; i < n; ++i) y[i] = x[i] * a + y[i];
}

void CNumMatrix::zeros(double* x, int n) {
    for (int i = 0; i < n; ++i) x[i] = 0.0;
}

// Works in blocks of 64 because the float buffer holds two draws for each of at most 64 elements;
// the last call takes the remainder, which may be zero.
void CNumMatrix::rand(double* x, int n) {
    if (n <= 0) return;
    CRandom generator;
    float f[128];
    // Two 24-bit draws per element: the second adds the bits below the
    // first's resolution (scaled by 2^-23, summed in single precision).
    const auto fill = [&](double* dst, int count) {
        generator.Get(f, 2 * count);
        for (int k = 0; k < count; ++k) dst[k] = double(f[2 * k] + f[2 * k + 1] * 1.1920928955078125e-07f);
    };
    int done = 0;
    for (; done + 64 <= n; done += 64) fill(x + done, 64);
    fill(x + done, n - done);
}

void CNumMatrix::rand(float* x, int n) {
    if (n <= 0) return;
    CRandom generator;
    generator.Get(x, n);
}

// Scales x to unit length by the given norm and returns that norm. A norm that is zero, negative
// or NaN installs a random unit vector instead and returns 0, which tells the caller the input was
// degenerate.
double CNumMatrix::unit(double* x, int n, double norm) {
    if (norm > 0.0) {
        scal(x, n, 1.0 / norm);
        return norm;
    }
    if (n <= 0) return 0.0;
    // A zero (or invalid) vector is replaced by a random direction. A draw
    // of all zeros is practically impossible but must not loop forever.
    rand(x, n);
    double r = nrm2(x, n);
    if (!(r > 0.0)) {
        zeros(x, n);
        x[0] = r = 1.0;
    }
    scal(x, n, 1.0 / r);
    return 0.0;
}

float CNumMatrix::unit(float* x, int n, float norm) {
    if (norm > 0.0f) {
        scal(x, n, 1.0f / norm);
        return norm;
    }
    if (n <= 0) return 0.0f;
    rand(x, n);
    float r = nrm2(x, n);
    if (!(r > 0.0f)) {
        for (int i = 0; i < n; ++i) x[i] = 0.0f;
        x[0] = r = 1.0f;
    }
    scal(x, n, 1.0f / r);
    return 0.0f;
}

// Measures the vector first; a zero vector therefore takes the random-direction path.
double CNumMatrix::unit(double* x, int n) { return unit(x, n, nrm2(x, n)); }

float CNumMatrix::unit(float* x, int n) { return unit(x, n, nrm2(x, n)); }

// --- norms ---------------------------------------------------------------------------

double CNumMatrix::NormFrobenius(const CNumMatrix* a) {
    if (!a->HasData()) throw "NormFrobenius: Format not supported";
    // The Frobenius norm is the 2-norm of all elements in storage order, which is the same for
    // either layout.
    return nrm2(a->mData, int(size_t(a->mRows) * a->mCols));
}

double CNumMatrix::NormAS(const CNumMatrix* a) {
    if (!a->HasData()) throw "NormAbsSum: Format not supported";
    double s = 0.0;
    const size_t count = size_t(a->mRows) * a->mCols;
    for (size_t k = 0; k < count; ++k) s += std::fabs(a->mData[k]);
    return s;
}

// Largest column sum of magnitudes; e.g. rows {1, -2} and {3, 4} give max(4, 6) = 6, while NormInf
// gives max(3, 7) = 7.
double CNumMatrix::Norm1(const CNumMatrix* a) {
    if (!a->HasData()) throw "Norm1: Format not supported";
    double best = 0.0;
    for (unsigned j = 0; j < a->mCols; ++j) {
        double s = 0.0;
        for (unsigned i = 0; i < a->mRows; ++i) s += std::fabs(a->mData[a->Index(int(i), int(j))]);
        best = std::max(best, s);
    }
    return best;
}

double CNumMatrix::NormInf(const CNumMatrix* a) {
    if (!a->HasData()) throw "NormInf: Format not supported";
    double best = 0.0;
    for (unsigned i = 0; i < a->mRows; ++i) {
        double s = 0.0;
        for (unsigned j = 0; j < a->mCols; ++j) s += std::fabs(a->mData[a->Index(int(i), int(j))]);
        best = std::max(best, s);
    }
    return best;
}

// Any enum value not listed falls through to the throw.
double CNumMatrix::Norm(const CNumMatrix* a, NumMatrixNorm norm) {
    switch (norm) {
        case NumMatrixNormFrobenius: return NormFrobenius(a);
        case NumMatrixNormOne: return Norm1(a);
        case NumMatrixNormInf: return NormInf(a);
        case NumMatrixNormAbsSum: return NormAS(a);
    }
    throw "CNumMatrix::Norm: Unsupported norm.";
}

// --- products ------------------------------------------------------------------------

void CNumMatrix::mul_matvec1(const CNumMatrix* a, const double* x, double* y, int rows, int cols) {
    // Column-major y = A x, built as a sum of columns scaled by x[k]. y is written before x is
    // fully read, so the two must not overlap.
    const double* d = a->mData;
    for (int i = 0; i < rows; ++i) y[i] = d[i] * x[0];
    for (int k = 1; k < cols; ++k) {
        const double* col = d + size_t(k) * size_t(rows);
        for (int i = 0; i < rows; ++i) y[i] = col[i] * x[k] + y[i];
    }
}

// Row-major: each y[i] is the dot product of a contiguous row with x.
void CNumMatrix::mul_matvec2(const CNumMatrix* a, const double* x, double* y, int rows, int cols) {
    for (int i = 0; i < rows; ++i) y[i] = dot(a->mData + size_t(i) * size_t(cols), x, cols);
}

// y (mRows entries) = A x (mCols entries).
void CNumMatrix::mul(const CNumMatrix* a, const double* x, double* y) {
    if (a->mFormat == NumMatrixFormatColMajor)
        mul_matvec1(a, x, y, int(a->mRows), int(a->mCols));
    else if (a->mFormat == NumMatrixFormatRowMajor)
        mul_matvec2(a, x, y, int(a->mRows), int(a->mCols));
    else
        throw "CNumMatrix::mul: unsupported format.";
}

// x' A' equals (A x)', so this is the ordinary product.
void CNumMatrix::mulT(const double* x, const CNumMatrix* a, double* y) { mul(a, x, y); }

void CNumMatrix::mulT(const CNumMatrix* a, const double* x, double* y) {
    // The same storage read in the other order is A^T.
    if (a->mFormat == NumMatrixFormatColMajor)
        mul_matvec2(a, x, y, int(a->mCols), int(a->mRows));
    else if (a->mFormat == NumMatrixFormatRowMajor)
        mul_matvec1(a, x, y, int(a->mCols), int(a->mRows));
    else
        throw "CNumMatrix::mul: unsupported format.";
}

// x' A equals (A' x)', so y has mCols entries.
void CNumMatrix::mul(const double* x, const CNumMatrix* a, double* y) { mulT(a, x, y); }

// Converts both operands to column-major temporaries when needed and computes the m x p
// column-major product with a triple loop. Temporaries are freed on every path; the result belongs
// to the caller.
CNumMatrix* CNumMatrix::mul(const CNumMatrix* a, const CNumMatrix* b) {
    if (a->mCols != b->mRows) throw "CNumMatrix::mul: Matrices have incompatible sizes.";
    CNumMatrix* ac = nullptr;
    CNumMatrix* bc = nullptr;
    CNumMatrix* c = nullptr;
    try {
        if (a->mFormat != NumMatrixFormatColMajor) ac = a->CopyAs(NumMatrixFormatColMajor);
        if (b->mFormat != NumMatrixFormatColMajor) bc = b->CopyAs(NumMatrixFormatColMajor);
        const CNumMatrix* A = ac != nullptr ? ac : a;
        const CNumMatrix* B = bc != nullptr ? bc : b;
        const unsigned m = a->mRows, n = a->mCols, p = b->mCols;
        c = new CNumMatrix(m, p, NumMatrixFormatColMajor);
        if (!A->HasData() || !B->HasData() || !c->HasData()) throw "CNumMatrix::mul: unsupported format.";
        for (unsigned i = 0; i < p; ++i)
            for (unsigned r = 0; r < m; ++r) {
                double s = 0.0;
                for (unsigned k = 0; k < n; ++k) s += A->mData[r + size_t(k) * m] * B->mData[k + size_t(i) * n];
                c->mData[r + size_t(i) * m] = s;
            }
    } catch (...) {
        delete ac;
        delete bc;
        delete c;
        throw;
    }
    delete ac;
    delete bc;
    return c;
}

// Returns null for format None or mismatched sizes. b is converted to a's layout so index k names
// the same element in both, and the result uses a's layout. Both product ops multiply; any other
// op leaves the zero-initialised elements.
CNumMatrix* CNumMatrix::ArrayOp(const CNumMatrix* a, const CNumMatrix* b, NumMatrixArrayOp op) {
    if (a->mFormat == NumMatrixFormatNone || b->mFormat == NumMatrixFormatNone) return nullptr;
    if (a->mRows != b->mRows || a->mCols != b->mCols) return nullptr;
    CNumMatrix* bc = b->CopyAs(a->mFormat);
    auto* c = new CNumMatrix(a->mRows, a->mCols, a->mFormat);
    if (c->HasData() && bc->HasData()) {
        const size_t count = size_t(a->mRows) * a->mCols;
        const double* x = a->mData;
        const double* y = bc->mData;
        for (size_t k = 0; k < count; ++k) {
            switch (op) {
                case NumMatrixArrayOpSum: c->mData[k] = x[k] + y[k]; break;
                case NumMatrixArrayOpDifference: c->mData[k] = x[k] - y[k]; break;
                case NumMatrixArrayOpProduct:
                case NumMatrixArrayOpProduct2: c->mData[k] = x[k] * y[k]; break;
                default: break;
            }
        }
    }
    delete bc;
    return c;
}

// --- factorisation and solution ----------------------------------------------------

void CNumMatrix::FactorQR() {
    // Modified Gram-Schmidt with re-orthogonalisation, working on a column-major copy that becomes
    // Q (m x n, orthonormal columns) while R (n x n) gathers the coefficients. It needs m >= n,
    // and any earlier factors are freed first.
    if (mRows < mCols) throw "CNumMatrix::FactorQR: You must have m>=n.";
    FreeFactors();
    CNumMatrix* q = CopyAs(NumMatrixFormatColMajor);
    CNumMatrix* r = new CNumMatrix(mCols, mCols, NumMatrixFormatColMajor);
    if (!q->HasData() || !r->HasData()) {
        delete q;
        delete r;
        throw "CNumMatrix::FactorQR: Could not allocate matrix factors.";
    }
    q->mTrait = NumMatrixTraitOrthonormalCols;
    r->mTrait = NumMatrixTraitUpperTriangular;
    mQ = q;
    mR = r;
    mFactorization = 1;

    const int m = int(mRows);
    for (unsigned i = 0; i < mCols; ++i) {
        double* s = q->mData + size_t(i) * mRows;
        double* rcol = r->mData + size_t(i) * mCols;
        // c is the column's norm before the current pass, d the factor divided out of s so far,
        // and e the norm after projection.
        double c = nrm2(s, m);
        double d = 1.0;
        double e = 0.0;
        int pass = 0;
        bool accepted = false;
        for (; pass < kMaxPasses; ++pass) {
            // A norm out of range rescales the column to unit length, and d records the factor so
            // R's entries, added as d x f, stay in the original units. A zero norm makes d zero
            // and unit puts in a random direction; the passes then make it orthogonal to the
            // earlier columns while adding nothing to R, so Q keeps orthonormal columns and R(i,
            // i) becomes 0.
            if (c < kColumnTiny || c > kColumnHuge) {
                d *= c;
                unit(s, m, c);
                c = 1.0;
            }
            for (unsigned k = 0; k < i; ++k) {
                const double* qk = q->mData + size_t(k) * mRows;
                const double f = dot(s, qk, m);
                rcol[k] += d * f;
                axpy(qk, s, m, -f);
            }
            e = nrm2(s, m);
            // If projection kept at least half the norm, there was little cancellation and s is
            // orthogonal enough; otherwise the next pass projects what is left, with c = e. An
            // exactly dependent column ends at e = 0, is rejected, and takes the zero-norm path in
            // the next pass.
            if (e >= 0.5 * c) {
                accepted = true;
                break;
            }
            c = e;
        }
        unit(s, m, e);
        rcol[i] = e * d;
        // Rejected when no pass was accepted, or when acceptance came only at the ninth or tenth
        // pass.
        if (!accepted || pass >= kMaxGoodPasses) throw "CNumMatrix::FactorQR: QR did not converge.";
    }
}

void CNumMatrix::FreeFactors() {
    if (mFactorization == 0) return;
    mFactorization = 0;
    delete mQ;
    delete mR;
    mQ = nullptr;
    mR = nullptr;
}

// Returns a view sharing the stored Q, or null without a factorisation. The view must not be used
// after FreeFactors, a new FactorQR or this matrix's destruction.
CNumMatrix* CNumMatrix::GetQR_Q() const { return mFactorization == 1 ? mQ->Clone() : nullptr; }

CNumMatrix* CNumMatrix::GetQR_R() const { return mFactorization == 1 ? mR->Clone() : nullptr; }

// R(i, i) is negligible when column i of A lies (numerically) in the span of
// the earlier columns: compared with the column's norm, which is the norm of
// R's column i because Q has orthonormal columns. A non-finite diagonal
// counts as singular too.
bool CNumMatrix::FactorsSingular() const {
    const unsigned n = mR->mCols;
    // Example: for a 6x4 matrix, tol = 96 DBL_EPSILON, about 2.1e-14. This reads mR, so solve and
    // inv check mFactorization first, and the || skips this call.
    const double tol = 16.0 * DBL_EPSILON * std::max(mRows, mCols);
    for (unsigned i = 0; i < n; ++i) {
        const double* col = mR->mData + size_t(i) * n;
        const double columnNorm = nrm2(col, int(i) + 1);
        if (!(std::fabs(col[i]) > tol * columnNorm) || !std::isfinite(col[i])) return true;
    }
    return false;
}

// Back substitution from the last row upward. x may be b itself, because b[i] is read before x[i]
// is written and only x[j] with j > i is used. Only an exact zero diagonal throws.
void CNumMatrix::trsv_upper(const CNumMatrix* u, double* x, const double* b) {
    if (u->mRows != u->mCols) throw "CNumMatrix::trsv_upper: A must be square.";
    if (!u->HasData()) throw "CNumMatrix::trsv_upper: Sorry, format not implemented.";
    const int n = int(u->mRows);
    for (int i = 0; i < n; ++i)
        if (u->mData[u->Index(i, i)] == 0.0) throw "CNumMatrix::trsv_upper: A is singular.";
    x[n - 1] = b[n - 1] / u->mData[u->Index(n - 1, n - 1)];
    for (int i = n - 2; i >= 0; --i) {
        double s = 0.0;
        for (int j = n - 1; j > i; --j) s += u->mData[u->Index(i, j)] * x[j];
        x[i] = (b[i] - s) / u->mData[u->Index(i, i)];
    }
}

// Forward substitution from the first row; the same aliasing of x and b is allowed.
void CNumMatrix::trsv_lower(const CNumMatrix* l, double* x, const double* b) {
    if (l->mRows != l->mCols) throw "CNumMatrix::trsv_lower: A must be square.";
    if (!l->HasData()) throw "CNumMatrix::trsv_lower: Sorry, format not implemented.";
    const int n = int(l->mRows);
    for (int i = 0; i < n; ++i)
        if (l->mData[l->Index(i, i)] == 0.0) throw "CNumMatrix::trsv_lower: A is singular.";
    x[0] = b[0] / l->mData[l->Index(0, 0)];
    for (int i = 1; i < n; ++i) {
        double s = 0.0;
        for (int j = 0; j < i; ++j) s += l->mData[l->Index(i, j)] * x[j];
        x[i] = (b[i] - s) / l->mData[l->Index(i, i)];
    }
}

// Traits take precedence: orthonormal gives x = A' b, triangular gives substitution. Otherwise x =
// R^-1 Q' b from the stored QR, the least-squares solution, with b of mRows entries and x of
// mCols; the triangular step runs in place.
void CNumMatrix::solve(const CNumMatrix* a, double* x, const double* b) {
    switch (a->mTrait) {
        case NumMatrixTraitOrthonormalCols:
        case NumMatrixTraitOrthonormalRows: mulT(a, b, x); return;
        case NumMatrixTraitUpperTriangular: trsv_upper(a, x, b); return;
        case NumMatrixTraitLowerTriangular: trsv_lower(a, x, b); return;
        default: break;
    }
    if (a->mFactorization != 1 || a->FactorsSingular()) throw "CNumMatrix::solve: No suitable factorization available.";
    mulT(a->mQ, b, x);
    trsv_upper(a->mR, x, x);
}

// From A = QR, A^-1 = R^-1 Q'. Column i of Q' is row i of Q, so each result column is Q's row i,
// solved in place against R.
CNumMatrix* CNumMatrix::inv(const CNumMatrix* a) {
    if (a->mRows != a->mCols) throw "CNumMatrix::inverse: Matrix must be square.";
    if (a->mFactorization != 1 || a->FactorsSingular())
        throw "CNumMatrix::inverse: No suitable factorization available.";
    const unsigned n = a->mCols;
    auto* result = new CNumMatrix(n, n, NumMatrixFormatColMajor);
    try {
        for (unsigned i = 0; i < n; ++i) {
            double* col = result->GetColP(int(i));
            a->mQ->GetRow(int(i), col);
            trsv_upper(a->mR, col, col);
        }
    } catch (...) {
        delete result;
        throw;
    }
    return result;
}

// --- console ---------------------------------------------------------------------------

void CNumMatrix::Show() const {
    static const char* const kFormats[] = {"None", "Dense, col-major, dbl.", "Dense, row-major, dbl."};
    static const char* const kTraits[] = {"None", "Orthonormal col.", "Orthonormal rows", "Upper triangular",
                                          "Lower triangular"};
    // The tables are indexed by enum value; values outside them print Unknown.
    const char* format = (mFormat >= 0 && mFormat <= 2) ? kFormats[mFormat] : "Unknown";
    const char* trait = (mTrait >= 0 && mTrait <= 4) ? kTraits[mTrait] : "Unknown";
    const char* factored = mFactorization == 0 ? "None" : mFactorization == 1 ? "QR" : "Unknown";
    std::printf("Matrix:  %i-by-%i  (%s), \n", int(mRows), int(mCols), format);
    std::printf("   Trait: [%s],  Factored as: [%s]\n", trait, factored);
    // Prints through a column-major copy, at most 20 rows and 10 columns, with ">>" marking cut
    // columns. A matrix of format None makes CopyAs throw.
    CNumMatrix* c = CopyAs(NumMatrixFormatColMajor);
    const unsigned rows = std::min(mRows, 20u), cols = std::min(mCols, 10u);
    for (unsigned i = 0; i < rows; ++i) {
        for (unsigned j = 0; j < cols; ++j) std::printf("  %+9f", c->mData[i + size_t(j) * mRows]);
        std::fputs(cols < mCols ? "  >>\n" : "\n", stdout);
    }
    if (rows < mRows) std::printf("  ... (continued)\n");
    delete c;
}

void CNumMatrix::SelfTest() {
    {
        CNumMatrix a(6, 6, NumMatrixFormatColMajor);
        a.zeros();
        a.Show();
        a.eye();
        a.Show();
    }
    const double x[6] = {1, 2.2, 3.6, 5.200000000000001, 7, 9};
    const double y[4] = {1, 2.3000000000000003, 3.8, 5.5};
    CNumMatrix* a = GalleryCauchy(6, 4, x, y);
    std::printf("Cauchy Matrix:\n");
    a->Show();
    std::printf("  Norm(1):   %.8e\n", Norm1(a));
    std::printf("  Norm(inf): %.8e\n", NormInf(a));
    std::printf("  Norm(Fro): %.8e\n", NormFrobenius(a));
    std::printf("  Norm(AS):  %.8e\n", NormAS(a));

    a->FactorQR();
    const double b[6] = {0, 1, 2, 3, 4, 5};
    double solution[4];
    solve(a, solution, b);
    CNumMatrix* q = a->GetQR_Q();
    CNumMatrix* r = a->GetQR_R();
    std::printf("Q:\n");
    q->Show();
    std::printf("R:\n");
    r->Show();
    std::printf("LS-Solution:\n");
    // A temporary view on the stack array; it is flagged foreign, so nothing is deleted.
    CNumMatrix(4, 1, solution, NumMatrixFormatColMajor).Show();

    std::printf("Q Orthogonality:\n");
    // qt and at are views on q's and a's storage, so they are used only while q and a still exist.
    CNumMatrix* qt = trans(q);
    CNumMatrix* qtq = mul(qt, q);
    CNumMatrix* identity = eye(4, 4, NumMatrixFormatColMajor);
    CNumMatrix* diff = ArrayOp(identity, qtq, NumMatrixArrayOpDifference);
    diff->Show();
    std::printf("1-Norm: %.8e\n", Norm1(diff));

    // x' A y both ways round.
    double xv[6], yv[4];
    for (int i = 0; i < 6; ++i) xv[i] = i + 1;
    for (int j = 0; j < 4; ++j) yv[j] = 1.0 / (j + 1);
    double xa[4], ay[6];
    mul(xv, a, xa);
    mul(a, yv, ay);
    double left = dot(xa, yv, 4), right = dot(xv, ay, 6);
    std::printf("x'*A*y = %.8f = %.8f\n", left, right);
    CNumMatrix(1, 1, &left, NumMatrixFormatColMajor).Show();
    CNumMatrix(1, 1, &right, NumMatrixFormatColMajor).Show();

    for (int i = 0; i < 6; ++i) {
        double row[4];
        a->GetRow(i, row);
        CNumMatrix(1, 4, row, NumMatrixFormatRowMajor).Show();
    }

    CNumMatrix* at = trans(a);
    std::printf("Transposed matrix:\n");
    at->Show();
    CNumMatrix* same = at->CopyAs(NumMatrixFormatColMajor);
    std::printf("Same matrix:\n");
    same->Show();
    CNumMatrix* difference = ArrayOp(at, same, NumMatrixArrayOpDifference);
    std::printf("Difference:\n");
    difference->Show();

    delete difference;
    delete same;
    delete at;
    delete diff;
    delete identity;
    delete qtq;
    delete qt;
    delete r;
    delete q;
    delete a;
}

}  // namespace Nv::IC
