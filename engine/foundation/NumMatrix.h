#pragma once
// CNumMatrix: the engine's small dense linear algebra in double precision.
//
// A matrix of m rows and n columns (a requested 0 becomes 1) is stored
// column-major (element (i, j) at i + j m) or row-major (at i n + j), either
// in storage of its own (allocated zeroed, freed by the destructor) or over
// caller memory (flag bit 0; never freed). Every function returning a
// CNumMatrix* returns a new object that the caller deletes; Clone, trans
// and the factor getters return views that copy no data.
//
// FactorQR attaches a thin QR factorisation (modified Gram-Schmidt with
// re-orthogonalisation; Q m x n with orthonormal columns, R n x n upper
// triangular). solve and inv work from those factors, or directly from a
// known trait (orthonormal, triangular). The factors do not follow later
// changes of the data; FreeFactors, the next FactorQR and the destructor
// release them (views on them become invalid).
//
// A system whose matrix is singular - an exactly zero diagonal element of a
// triangular matrix, or a diagonal element of R that is negligible next to
// its column (the column lies in the span of the earlier ones) - is refused
// with a thrown text instead of producing infinities.
//
// Vector helpers sum in index order, so results do not depend on the build.
// Failures are thrown as C-string texts (const char*) naming class and
// method. A matrix is used from one thread at a time; there is no shared
// state (the random fill makes its own generator per call).
#include <cstddef>
#include <cstdint>

namespace Nv::IC {

enum NumMatrixFormat : int32_t {
    NumMatrixFormatNone = 0,
    NumMatrixFormatColMajor = 1,
    NumMatrixFormatRowMajor = 2,
};

enum NumMatrixTrait : int32_t {
    NumMatrixTraitNone = 0,
    NumMatrixTraitOrthonormalCols = 1,
    NumMatrixTraitOrthonormalRows = 2,
    NumMatrixTraitUpperTriangular = 3,
    NumMatrixTraitLowerTriangular = 4,
};

enum NumMatrixNorm : int32_t {
    NumMatrixNormFrobenius = 0,
    NumMatrixNormOne = 2,     // largest column sum of absolute values
    NumMatrixNormInf = 3,     // largest row sum of absolute values
    NumMatrixNormAbsSum = 4,  // sum of all absolute values
};

enum NumMatrixArrayOp : int32_t {
    NumMatrixArrayOpSum = 0,
    NumMatrixArrayOpDifference = 1,  // first minus second
    NumMatrixArrayOpProduct = 2,
    NumMatrixArrayOpProduct2 = 3,    // same as NumMatrixArrayOpProduct
};

class CNumMatrix {
public:
    // Own storage, zeroed (none for format 0); an allocation failure leaves
    // the matrix with format 0.
    CNumMatrix(unsigned rows, unsigned cols, NumMatrixFormat format);
    // Over caller memory; format must be 1 or 2.
    CNumMatrix(unsigned rows, unsigned cols, double* data, NumMatrixFormat format);
    ~CNumMatrix();
    CNumMatrix(const CNumMatrix&) = delete;
    CNumMatrix& operator=(const CNumMatrix&) = delete;

    unsigned GetRows() const { return mRows; }
    unsigned GetCols() const { return mCols; }
    NumMatrixFormat GetFormat() const { return mFormat; }
    int32_t GetTrait() const { return mTrait; }
    void SetTrait(int32_t trait) { mTrait = trait; }
    int32_t GetFlags() const { return mFlags; }
    double* GetData() const { return mData; }
    int32_t GetFactorization() const { return mFactorization; }

    // Bytes of data: 0 for format 0, m x n x 8 for formats 1 and 2.
    size_t GetDataSize() const;
    void zeros();
    void eye();  // zeros, then 1 on the first min(m, n) diagonal places
    static CNumMatrix* zeros(unsigned rows, unsigned cols, NumMatrixFormat format);
    static CNumMatrix* eye(unsigned rows, unsigned cols, NumMatrixFormat format);

    // --- copies and views --------------------------------------------------

    CNumMatrix* Copy() const;   // own storage, trait copied, no factors
    CNumMatrix* Clone() const;  // view on the same data
    CNumMatrix* CopyAs(NumMatrixFormat format) const;
    // n x m view on a's data in the opposite storage order.
    static CNumMatrix* trans(const CNumMatrix* a);
    // Column-major test matrix (i, j) = 1 / (x[i] + y[j]); null y uses x;
    // null x gives 1 / (i + j + 2).
    static CNumMatrix* GalleryCauchy(unsigned rows, unsigned cols, const double* x, const double* y);

    // --- element access (i row, j column) ----------------------------------

    double GetVal(int i, int j) const;
    float fGetVal(int i, int j) const { return float(GetVal(i, j)); }
    void SetVal(int i, int j, double value);
    double* GetColP(int j) const;  // column-major only
    double* GetRowP(int i) const;  // row-major only
    void GetCol(int j, double* dst) const;
    void GetRow(int i, double* dst) const;
    // All m x n values into dst in the requested storage order.
    void Extract(double* dst, NumMatrixFormat format) const;

    // --- vector helpers (n <= 0: nothing happens, norms are 0) -------------

    // Euclidean norm, safe against overflow and underflow.
    static double nrm2(const double* x, int n);
    static float nrm2(const float* x, int n);  // squares summed in double
    static double dot(const double* x, const double* y, int n);
    static void scal(double* x, int n, double a);
    static void scal(float* x, int n, float a);
    static void axpy(const double* x, double* y, int n, double a);  // y = x a + y
    static void zeros(double* x, int n);
    // Uniform values in [0, 1) from a new time-seeded generator (two calls
    // within one second give the same values).
    static void rand(double* x, int n);
    static void rand(float* x, int n);
    // norm > 0: x /= norm, returns norm. Otherwise x becomes a random unit
    // vector and the result is 0.
    static double unit(double* x, int n, double norm);
    static float unit(float* x, int n, float norm);
    static double unit(double* x, int n);  // with norm = nrm2(x)
    static float unit(float* x, int n);

    // --- norms ---------------------------------------------------------------

    static double NormFrobenius(const CNumMatrix* a);
    static double NormAS(const CNumMatrix* a);
    static double Norm1(const CNumMatrix* a);
    static double NormInf(const CNumMatrix* a);
    static double Norm(const CNumMatrix* a, NumMatrixNorm norm);

    // --- products (vectors must not overlap the result) ---------------------

    // y = A x with a's data read as a rows x cols column-major array.
    static void mul_matvec1(const CNumMatrix* a, const double* x, double* y, int rows, int cols);
    // y = A x with a's data read as a rows x cols row-major array.
    static void mul_matvec2(const CNumMatrix* a, const double* x, double* y, int rows, int cols);
    static void mul(const CNumMatrix* a, const double* x, double* y);   // y (m) = A x (n)
    static void mulT(const double* x, const CNumMatrix* a, double* y);  // y (m) = (A x)^T
    static void mulT(const CNumMatrix* a, const double* x, double* y);  // y (n) = A^T x (m)
    static void mul(const double* x, const CNumMatrix* a, double* y);   // y (n) = x^T A
    static CNumMatrix* mul(const CNumMatrix* a, const CNumMatrix* b);   // new column-major A B
    // Element-wise result in A's format; null when a format is 0 or the
    // sizes differ.
    static CNumMatrix* ArrayOp(const CNumMatrix* a, const CNumMatrix* b, NumMatrixArrayOp op);

    // --- factorisation and solution ----------------------------------------

    void FactorQR();
    void FreeFactors();
    CNumMatrix* GetQR_Q() const;  // view, or null without factors
    CNumMatrix* GetQR_R() const;
    // Triangular solves of a square matrix; x may be b.
    static void trsv_upper(const CNumMatrix* u, double* x, const double* b);
    static void trsv_lower(const CNumMatrix* l, double* x, const double* b);
    // x (n values) from b (m values); least squares for m > n.
    static void solve(const CNumMatrix* a, double* x, const double* b);
    // New n x n column-major inverse from the attached QR factors.
    static CNumMatrix* inv(const CNumMatrix* a);

    void Show() const;
    static void SelfTest();

private:
    bool HasData() const { return mFormat == NumMatrixFormatColMajor || mFormat == NumMatrixFormatRowMajor; }
    size_t Index(int i, int j) const {
        return mFormat == NumMatrixFormatColMajor ? size_t(i) + size_t(j) * mRows : size_t(i) * mCols + size_t(j);
    }
    bool FactorsSingular() const;

    unsigned mRows;
    unsigned mCols;
    NumMatrixFormat mFormat;
    int32_t mTrait = NumMatrixTraitNone;
    int32_t mFlags = 0;
    double* mData = nullptr;
    int32_t mFactorization = 0;
    CNumMatrix* mQ = nullptr;
    CNumMatrix* mR = nullptr;
};

}  // namespace Nv::IC
