/*
 * Exercises CNumMatrix, a dense double matrix stored column-major, row-major or with no storage,
 * plus static helpers over raw vectors. FromRows builds matrices from row-major values, so each
 * check can run under both layouts in kBothFormats and must give the same result. Errors arrive as
 * thrown C-string literals, and ThrownText turns them into text so each message is matched
 * exactly. solve and inv need FactorQR first, and GetQR_Q and GetQR_R return new matrices that the
 * caller deletes.
 */
#include "engine/foundation/NumMatrix.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Nv::IC;

namespace {

using Matrix = std::unique_ptr<CNumMatrix>;

// Returns the thrown text, or an empty string when the call returns normally, so a missing throw
// fails the comparison; exceptions of other types pass through.
std::string ThrownText(const std::function<void()>& call) {
    try {
        call();
    } catch (const char* text) {
        return text;
    }
    return "";
}

// An m x n matrix with own storage filled from row-major values.
Matrix FromRows(unsigned m, unsigned n, const std::vector<double>& rows, NumMatrixFormat format) {
    Matrix a(new CNumMatrix(m, n, format));
    for (unsigned i = 0; i < m; ++i)
        for (unsigned j = 0; j < n; ++j) a->SetVal(int(i), int(j), rows[i * n + j]);
    return a;
}

const NumMatrixFormat kBothFormats[] = {NumMatrixFormatColMajor, NumMatrixFormatRowMajor};

}  // namespace

TEST(CNumMatrix, ConstructionAndStorage) {
    // A 0 x 0 request yields a 1 x 1 zero matrix of 8 bytes, one double; format None owns no data
    // and reports size 0.
    CNumMatrix tiny(0, 0, NumMatrixFormatColMajor);
    EXPECT_EQ(tiny.GetRows(), 1u);
    EXPECT_EQ(tiny.GetCols(), 1u);
    EXPECT_EQ(tiny.GetVal(0, 0), 0.0);
    EXPECT_EQ(tiny.GetDataSize(), 8u);

    CNumMatrix none(3, 4, NumMatrixFormatNone);
    EXPECT_EQ(none.GetDataSize(), 0u);
    EXPECT_EQ(none.GetData(), nullptr);

    // Format value 3 is outside the known formats; each refusal below must throw its exact text,
    // so changing a message in the class breaks these cases.
    CNumMatrix odd(2, 2, NumMatrixFormat(3));
    double memory[4] = {};
    const struct {
        const char* name;
        std::function<void()> call;
        const char* text;
    } refusals[] = {
        {"caller memory format 0", [&] { CNumMatrix m(2, 2, memory, NumMatrixFormatNone); },
         "CNumMatrix::CNumMatrix: unsupported matrix format."},
        {"size of format 3", [&] { odd.GetDataSize(); }, "CNumMatrix::GetDataSize: unknown data format."},
        {"zeros", [&] { none.zeros(); }, "CNumMatrix::zero: format not supported."},
        {"eye", [&] { odd.eye(); }, "CNumMatrix::eye: format not supported."},
        {"GetVal", [&] { none.GetVal(0, 0); }, "CNumMatrix::GetVal: Format not supported."},
        {"Clone of format 0", [&] { delete none.Clone(); }, "CNumMatrix::CNumMatrix: unsupported matrix format."},
        {"CopyAs of format 0", [&] { delete none.CopyAs(NumMatrixFormatRowMajor); },
         "CNumMatrix::CopyAs: undefined matrix."},
        {"CopyAs from format 3", [&] { delete odd.CopyAs(NumMatrixFormatRowMajor); },
         "CNumMatrix::CopyAs: source format not supported."},
        {"CopyAs to format 3", [&] { delete tiny.CopyAs(NumMatrixFormat(3)); },
         "CNumMatrix::CopyAs: destination format not supported."},
        {"trans of format 0", [&] { delete CNumMatrix::trans(&none); },
         "CNumMatrix::trans: Can not transpose matrix of that format."},
        {"Extract to format 0", [&] { tiny.Extract(memory, NumMatrixFormatNone); },
         "CNumMatrix::GetCol: Format not supported."},
    };
    for (const auto& r : refusals) EXPECT_EQ(ThrownText(r.call), r.text) << r.name;
}

TEST(CNumMatrix, StorageOrdersAndElementAccess) {
    double data[6] = {1, 2, 3, 4, 5, 6};
    CNumMatrix col(2, 3, data, NumMatrixFormatColMajor);  // [[1 3 5] [2 4 6]]
    CNumMatrix row(2, 3, data, NumMatrixFormatRowMajor);  // [[1 2 3] [4 5 6]]
    // Bit 0 of the flags is set for a matrix over caller memory; Copy clears it and Clone sets it.
    EXPECT_EQ(col.GetFlags() & 1, 1);
    // Column-major reads index i + j x rows, so (1, 0) is data[1] = 2 and (0, 1) is data[2] = 3;
    // row-major reads i x cols + j.
    EXPECT_EQ(col.GetVal(1, 0), 2.0);
    EXPECT_EQ(col.GetVal(0, 1), 3.0);
    EXPECT_EQ(row.GetVal(0, 1), 2.0);
    EXPECT_EQ(row.GetVal(1, 0), 4.0);
    EXPECT_EQ(row.fGetVal(1, 2), 6.0f);

    // Column 2 of a 2-row column-major matrix starts at 2 x 2 = 4, and row 1 of a 3-column
    // row-major one at 3; asking for a row pointer into column-major storage, or the reverse,
    // throws.
    EXPECT_EQ(col.GetColP(2), data + 4);
    EXPECT_EQ(row.GetRowP(1), data + 3);
    EXPECT_EQ(ThrownText([&] { col.GetRowP(0); }), "CNumMatrix::GetRowP: Format not supported.");
    EXPECT_EQ(ThrownText([&] { row.GetColP(0); }), "CNumMatrix::GetColP: Format not supported.");

    double c[2], r[3];
    // GetCol and GetRow copy across the layout: column 1 of the row-major matrix is (2, 5).
    row.GetCol(1, c);
    EXPECT_EQ(c[0], 2.0);
    EXPECT_EQ(c[1], 5.0);
    col.GetRow(1, r);
    EXPECT_EQ(r[0], 2.0);
    EXPECT_EQ(r[2], 6.0);

    double out[6];
    // Extract writes every value in the asked layout, turning columns (1 2) (3 4) (5 6) into rows
    // (1 3 5) (2 4 6).
    col.Extract(out, NumMatrixFormatRowMajor);
    const double colAsRows[6] = {1, 3, 5, 2, 4, 6};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(out[k], colAsRows[k]) << k;
    row.Extract(out, NumMatrixFormatColMajor);
    const double rowAsCols[6] = {1, 4, 2, 5, 3, 6};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(out[k], rowAsCols[k]) << k;
}

TEST(CNumMatrix, EyeZerosAndGallery) {
    for (NumMatrixFormat f : kBothFormats) {
        // eye may be rectangular, with ones only where i == j.
        Matrix e(CNumMatrix::eye(2, 3, f));
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_EQ(e->GetVal(i, j), i == j ? 1.0 : 0.0) << f << i << j;
        Matrix z(CNumMatrix::zeros(3, 2, f));
        EXPECT_EQ(CNumMatrix::NormAS(z.get()), 0.0);
    }
    // With no vectors the entries equal 1 / (i + j + 2); with x and y they equal 1 / (x_i + y_j),
    // so (1, 2) is 1 / (2 + 3).
    Matrix hilbert(CNumMatrix::GalleryCauchy(2, 2, nullptr, nullptr));
    EXPECT_DOUBLE_EQ(hilbert->GetVal(0, 0), 1.0 / 2);
    EXPECT_DOUBLE_EQ(hilbert->GetVal(0, 1), 1.0 / 3);
    EXPECT_DOUBLE_EQ(hilbert->GetVal(1, 0), 1.0 / 3);
    EXPECT_DOUBLE_EQ(hilbert->GetVal(1, 1), 1.0 / 4);
    const double x[2] = {1, 2}, y[3] = {0.5, 1, 3};
    Matrix cauchy(CNumMatrix::GalleryCauchy(2, 3, x, y));
    EXPECT_DOUBLE_EQ(cauchy->GetVal(1, 2), 1.0 / 5);
    EXPECT_DOUBLE_EQ(cauchy->GetVal(0, 0), 1.0 / 1.5);
}

TEST(CNumMatrix, CopiesViewsAndTranspose) {
    Matrix a = FromRows(2, 3, {1, 2, 3, 4, 5, 6}, NumMatrixFormatColMajor);
    a->SetTrait(NumMatrixTraitUpperTriangular);

    // Copy takes its own storage and keeps the trait, so writing 99 into it leaves a unchanged.
    Matrix copy(a->Copy());
    EXPECT_EQ(copy->GetTrait(), NumMatrixTraitUpperTriangular);
    EXPECT_EQ(copy->GetFlags() & 1, 0);
    copy->SetVal(0, 0, 99);
    EXPECT_EQ(a->GetVal(0, 0), 1.0);

    // Clone shares a's storage, so writing 7 through it shows up in a.
    Matrix clone(a->Clone());
    EXPECT_EQ(clone->GetFlags() & 1, 1);
    clone->SetVal(0, 0, 7);
    EXPECT_EQ(a->GetVal(0, 0), 7.0);

    // CopyAs changes the layout but keeps the values and the trait.
    Matrix asRows(a->CopyAs(NumMatrixFormatRowMajor));
    EXPECT_EQ(asRows->GetFormat(), NumMatrixFormatRowMajor);
    EXPECT_EQ(asRows->GetTrait(), NumMatrixTraitUpperTriangular);
    EXPECT_EQ(asRows->GetVal(1, 2), 6.0);

    for (const CNumMatrix* source : {a.get(), asRows.get()}) {
        // trans gives a view over the same data with rows and columns swapped and the other
        // layout, because an m x n column-major array read row-major is its n x m transpose.
        Matrix t(CNumMatrix::trans(source));
        EXPECT_EQ(t->GetRows(), 3u);
        EXPECT_EQ(t->GetCols(), 2u);
        EXPECT_NE(t->GetFormat(), source->GetFormat());
        EXPECT_EQ(t->GetData(), source->GetData());
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_EQ(t->GetVal(j, i), source->GetVal(i, j));
    }
    Matrix t(CNumMatrix::trans(a.get()));
    t->SetVal(2, 1, -1);  // writing through the view changes the source
    EXPECT_EQ(a->GetVal(1, 2), -1.0);
}

TEST(CNumMatrix, EuclideanNorms) {
    struct Case {
        const char* name;
        std::vector<double> x;
        double expected;
    };
    // Squares of 1e200 overflow and squares of 3e-200 underflow to zero, so a plain sum of squares
    // would give infinity or zero; the expected values are sqrt 2 x 1e200 and sqrt 3 x 1e308, just
    // under the largest double.
    const Case cases[] = {
        {"3-4-5", {3, 4}, 5},
        {"overflowing squares", {1e200, 1e200}, 1.4142135623730951e200},
        {"overflowing sum", {1e308, -1e308, 1e308}, 1.7320508075688772e308},
        {"subnormal", {3e-320, 4e-320}, std::hypot(3e-320, 4e-320)},
        {"underflowing squares", {3e-200, 4e-200}, 5e-200},
        {"one tiny element", {0, 1e-160, 0}, 1e-160},
        {"zeros", {0, 0, 0}, 0},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        const double n = CNumMatrix::nrm2(c.x.data(), int(c.x.size()));
        // Subnormal results are exact to one step of the subnormal grid.
        EXPECT_NEAR(n, c.expected, c.expected * 1e-15 + 5e-324) << c.name;
    }
    const float f[2] = {3, 4};
    // The float overload gives exactly 5 for (3, 4).
    EXPECT_EQ(CNumMatrix::nrm2(f, 2), 5.0f);
}

TEST(CNumMatrix, LevelOneHelpers) {
    double x[3] = {1, 2, 3}, y[3] = {4, 5, 6};
    // dot gives 1 x 4 + 2 x 5 + 3 x 6 = 32, and 0 for length 0.
    EXPECT_EQ(CNumMatrix::dot(x, y, 3), 32.0);
    EXPECT_EQ(CNumMatrix::dot(x, y, 0), 0.0);
    // axpy adds alpha x into y: (4, 5, 6) - 2 (1, 2, 3) = (2, 1, 0).
    CNumMatrix::axpy(x, y, 3, -2);
    EXPECT_EQ(y[0], 2.0);
    EXPECT_EQ(y[2], 0.0);
    CNumMatrix::scal(x, 3, 0.5);
    EXPECT_EQ(x[1], 1.0);
    float xf[2] = {2, 4};
    CNumMatrix::scal(xf, 2, 0.25f);
    EXPECT_EQ(xf[1], 1.0f);
    CNumMatrix::zeros(x, 3);
    EXPECT_EQ(CNumMatrix::nrm2(x, 3), 0.0);

    double v[2] = {3, 4};
    // unit returns the norm taken before scaling, 5, and leaves (0.6, 0.8).
    EXPECT_EQ(CNumMatrix::unit(v, 2), 5.0);
    EXPECT_DOUBLE_EQ(v[0], 0.6);
    EXPECT_DOUBLE_EQ(v[1], 0.8);
    float vf[2] = {0, 0};
    // A zero float vector returns 0 yet comes back with norm 1.
    EXPECT_EQ(CNumMatrix::unit(vf, 2), 0.0f);
    EXPECT_NEAR(CNumMatrix::nrm2(vf, 2), 1.0f, 1e-6f);

    // A zero vector becomes a random unit vector of non-negative values.
    std::vector<double> z(150, 0.0);
    EXPECT_EQ(CNumMatrix::unit(z.data(), int(z.size())), 0.0);
    EXPECT_NEAR(CNumMatrix::nrm2(z.data(), int(z.size())), 1.0, 1e-14);
    for (double e : z) EXPECT_GE(e, 0.0);
}

TEST(CNumMatrix, RandomFillUsesBothDrawsPerElement) {
    std::vector<double> d(130);  // two full blocks and a remainder
    CNumMatrix::rand(d.data(), int(d.size()));
    bool finerThanFloat = false;
    for (double v : d) {
        ASSERT_GE(v, 0.0);
        ASSERT_LT(v, 1.0 + 1.2e-7);
        // 16777216 is 2^24: a value that is not a float, or not on the 2^-24 grid, has finer bits
        // than a float draw, and at least one of the 130 must.
        finerThanFloat |= double(float(v)) != v || std::fmod(v * 16777216.0, 1.0) != 0.0;
    }
    EXPECT_TRUE(finerThanFloat);
    float f[10];
    CNumMatrix::rand(f, 10);
    for (float v : f) EXPECT_LT(v, 1.0f);
}

TEST(CNumMatrix, MatrixNorms) {
    // [[1 -2] [3 4] [-5 6]]: columns sum to 9 and 12, rows to 3, 7, 11.
    for (NumMatrixFormat f : kBothFormats) {
        Matrix a = FromRows(3, 2, {1, -2, 3, 4, -5, 6}, f);
        // The one-norm is the largest column sum of magnitudes, 12; the inf-norm is the largest
        // row sum, 11; AbsSum adds all magnitudes, 21; Frobenius is sqrt(1 + 4 + 9 + 16 + 25 +
        // 36).
        EXPECT_EQ(CNumMatrix::Norm(a.get(), NumMatrixNormOne), 12.0);
        EXPECT_EQ(CNumMatrix::Norm(a.get(), NumMatrixNormInf), 11.0);
        EXPECT_EQ(CNumMatrix::Norm(a.get(), NumMatrixNormAbsSum), 21.0);
        EXPECT_DOUBLE_EQ(CNumMatrix::Norm(a.get(), NumMatrixNormFrobenius), std::sqrt(91.0));
        // Enum values 1, 5 and -1 are not accepted as norms, and each throws the same message.
        for (int bad : {1, 5, -1})
            EXPECT_EQ(ThrownText([&] { CNumMatrix::Norm(a.get(), NumMatrixNorm(bad)); }),
                      "CNumMatrix::Norm: Unsupported norm.");
    }
    CNumMatrix none(2, 2, NumMatrixFormatNone);
    EXPECT_EQ(ThrownText([&] { CNumMatrix::Norm1(&none); }), "Norm1: Format not supported");
    EXPECT_EQ(ThrownText([&] { CNumMatrix::NormAS(&none); }), "NormAbsSum: Format not supported");
    EXPECT_EQ(ThrownText([&] { CNumMatrix::NormFrobenius(&none); }), "NormFrobenius: Format not supported");
}

TEST(CNumMatrix, MatrixVectorProducts) {
    // A = [[1 2 3] [4 5 6]], x = (1, 0, -1), u = (2, -1).
    const double x[3] = {1, 0, -1}, u[2] = {2, -1};
    for (NumMatrixFormat f : kBothFormats) {
        SCOPED_TRACE(f);
        Matrix a = FromRows(2, 3, {1, 2, 3, 4, 5, 6}, f);
        double y2[2], y3[3];
        CNumMatrix::mul(a.get(), x, y2);  // A x = (-2, -2)
        EXPECT_EQ(y2[0], -2.0);
        EXPECT_EQ(y2[1], -2.0);
        // mulT(x, A) gives (A x) as a row, (-2, -2); mul(u, A) gives u^T A, whose values equal A^T
        // u.
        CNumMatrix::mulT(x, a.get(), y2);
        EXPECT_EQ(y2[0], -2.0);
        CNumMatrix::mulT(a.get(), u, y3);  // A^T u = (-2, -1, 0)
        EXPECT_EQ(y3[0], -2.0);
        EXPECT_EQ(y3[1], -1.0);
        EXPECT_EQ(y3[2], 0.0);
        CNumMatrix::mul(u, a.get(), y3);
        EXPECT_EQ(y3[1], -1.0);
    }
    CNumMatrix none(2, 2, NumMatrixFormatNone);
    double y[2];
    EXPECT_EQ(ThrownText([&] { CNumMatrix::mul(&none, u, y); }), "CNumMatrix::mul: unsupported format.");
}

TEST(CNumMatrix, MatrixProductAndArrayOps) {
    Matrix a = FromRows(2, 3, {1, 2, 3, 4, 5, 6}, NumMatrixFormatRowMajor);
    Matrix b = FromRows(3, 2, {7, 8, 9, 10, 11, 12}, NumMatrixFormatColMajor);
    // The operands may differ in layout; the product comes back column-major, with (0, 0) = 1 x 7
    // + 2 x 9 + 3 x 11.
    Matrix c(CNumMatrix::mul(a.get(), b.get()));  // [[58 64] [139 154]]
    EXPECT_EQ(c->GetFormat(), NumMatrixFormatColMajor);
    EXPECT_EQ(c->GetVal(0, 0), 58.0);
    EXPECT_EQ(c->GetVal(0, 1), 64.0);
    EXPECT_EQ(c->GetVal(1, 0), 139.0);
    EXPECT_EQ(c->GetVal(1, 1), 154.0);
    // Two 2 x 3 matrices cannot be multiplied, so mul throws.
    EXPECT_EQ(ThrownText([&] { delete CNumMatrix::mul(a.get(), a.get()); }),
              "CNumMatrix::mul: Matrices have incompatible sizes.");

    // p and q differ in layout yet are combined element by element, with rows (1 2) (3 4) and (5
    // 6) (7 8).
    Matrix p = FromRows(2, 2, {1, 2, 3, 4}, NumMatrixFormatColMajor);
    Matrix q = FromRows(2, 2, {5, 6, 7, 8}, NumMatrixFormatRowMajor);
    const struct {
        NumMatrixArrayOp op;
        double expected[4];  // row-major
    } ops[] = {
        {NumMatrixArrayOpSum, {6, 8, 10, 12}},
        {NumMatrixArrayOpDifference, {-4, -4, -4, -4}},
        {NumMatrixArrayOpProduct, {5, 12, 21, 32}},
        {NumMatrixArrayOpProduct2, {5, 12, 21, 32}},
        {NumMatrixArrayOp(9), {0, 0, 0, 0}},
    };
    // Each op yields a new column-major result; the unknown value 9 still returns a matrix, left
    // all zeros.
    for (const auto& o : ops) {
        Matrix r(CNumMatrix::ArrayOp(p.get(), q.get(), o.op));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->GetFormat(), NumMatrixFormatColMajor);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(r->GetVal(k / 2, k % 2), o.expected[k]) << o.op << " " << k;
    }
    // A size mismatch, 2 x 2 with 2 x 3, or an operand with no storage gives nullptr instead of a
    // throw.
    EXPECT_EQ(CNumMatrix::ArrayOp(p.get(), a.get(), NumMatrixArrayOpSum), nullptr);
    CNumMatrix none(2, 2, NumMatrixFormatNone);
    EXPECT_EQ(CNumMatrix::ArrayOp(p.get(), &none, NumMatrixArrayOpSum), nullptr);
}

TEST(CNumMatrix, TriangularSolves) {
    for (NumMatrixFormat f : kBothFormats) {
        SCOPED_TRACE(f);
        // U = [[2 1] [0 4]], b = (4, 8): x = (1, 2). Solved in place.
        Matrix u = FromRows(2, 2, {2, 1, 0, 4}, f);
        double xb[2] = {4, 8};
        // Back substitution: x1 = 8 / 4 = 2, then x0 = (4 - 1 x 2) / 2 = 1; x and b may be the
        // same array.
        CNumMatrix::trsv_upper(u.get(), xb, xb);
        EXPECT_EQ(xb[0], 1.0);
        EXPECT_EQ(xb[1], 2.0);
        // L = [[2 0] [1 4]], b = (4, 10): x = (2, 2).
        Matrix l = FromRows(2, 2, {2, 0, 1, 4}, f);
        const double b[2] = {4, 10};
        double x[2];
        // Forward substitution: x0 = 4 / 2 = 2, then x1 = (10 - 1 x 2) / 4 = 2.
        CNumMatrix::trsv_lower(l.get(), x, b);
        EXPECT_EQ(x[0], 2.0);
        EXPECT_EQ(x[1], 2.0);
        // solve dispatches on the trait.
        l->SetTrait(NumMatrixTraitLowerTriangular);
        CNumMatrix::solve(l.get(), x, b);
        EXPECT_EQ(x[1], 2.0);
    }
    // An orthonormal matrix is solved by its transpose: a rotation by 90 deg.
    Matrix rot = FromRows(2, 2, {0, -1, 1, 0}, NumMatrixFormatColMajor);
    rot->SetTrait(NumMatrixTraitOrthonormalCols);
    const double b[2] = {3, 5};
    double x[2];
    // With orthonormal columns the solution is Q^T b: for rows (0 -1) (1 0), Q^T (3, 5) = (5, -3).
    CNumMatrix::solve(rot.get(), x, b);
    EXPECT_EQ(x[0], 5.0);
    EXPECT_EQ(x[1], -3.0);
}

TEST(CNumMatrix, TriangularSolvesRefuseWhatTheyCannotSolve) {
    Matrix rect(new CNumMatrix(2, 3, NumMatrixFormatColMajor));
    CNumMatrix none(2, 2, NumMatrixFormatNone);
    // Rows (1 0) and (5 0) have diagonal (1, 0), so both substitutions hit a zero pivot.
    Matrix zeroDiag = FromRows(2, 2, {1, 0, 5, 0}, NumMatrixFormatRowMajor);
    double x[3] = {}, b[3] = {1, 1, 1};
    const struct {
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {[&] { CNumMatrix::trsv_upper(rect.get(), x, b); }, "CNumMatrix::trsv_upper: A must be square."},
        {[&] { CNumMatrix::trsv_lower(rect.get(), x, b); }, "CNumMatrix::trsv_lower: A must be square."},
        {[&] { CNumMatrix::trsv_upper(&none, x, b); }, "CNumMatrix::trsv_upper: Sorry, format not implemented."},
        {[&] { CNumMatrix::trsv_lower(&none, x, b); }, "CNumMatrix::trsv_lower: Sorry, format not implemented."},
        {[&] { CNumMatrix::trsv_upper(zeroDiag.get(), x, b); }, "CNumMatrix::trsv_upper: A is singular."},
        {[&] { CNumMatrix::trsv_lower(zeroDiag.get(), x, b); }, "CNumMatrix::trsv_lower: A is singular."},
    };
    for (const auto& c : cases) EXPECT_EQ(ThrownText(c.call), c.text);
    EXPECT_EQ(x[0], 0.0);  // nothing was written
}

TEST(CNumMatrix, QRFactorsAreOrthonormalAndReproduceTheMatrix) {
    // Entries of 1e-200 underflow and entries of 1e200 overflow when squared, so these cases run
    // the factoring at both extremes of scale.
    const double tiny = 1e-200, huge = 1e200;
    struct Case {
        const char* name;
        unsigned m, n;
        std::vector<double> rows;
    };
    const Case cases[] = {
        {"identity", 3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"tall", 5, 3, {1, 2, 0, 3, -1, 4, 0.5, 0, 2, -2, 1, 1, 4, 4, -3}},
        {"nearly parallel", 3, 2, {1, 1, 1, 1 + 1e-9, 1, 1}},
        {"tiny columns", 3, 2, {tiny, 0, tiny, tiny, tiny, 2 * tiny}},
        {"huge columns", 3, 2, {huge, 0, huge, huge, huge, 2 * huge}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (NumMatrixFormat f : kBothFormats) {
            Matrix a = FromRows(c.m, c.n, c.rows, f);
            a->FactorQR();
            // GetFactorization reports 1 once FactorQR has run.
            ASSERT_EQ(a->GetFactorization(), 1);
            Matrix q(a->GetQR_Q()), r(a->GetQR_R());
            EXPECT_EQ(q->GetTrait(), NumMatrixTraitOrthonormalCols);
            EXPECT_EQ(r->GetTrait(), NumMatrixTraitUpperTriangular);
            Matrix qt(CNumMatrix::trans(q.get()));
            // Q^T Q must be the n x n identity within 1e-14, and R must be exactly zero below its
            // diagonal.
            Matrix qtq(CNumMatrix::mul(qt.get(), q.get()));
            Matrix qr(CNumMatrix::mul(q.get(), r.get()));
            // Q R and A are both divided by the inf-norm before comparing, so the 1e-14 bound
            // stays relative in the huge and tiny cases.
            const double scale = CNumMatrix::NormInf(a.get());
            for (unsigned i = 0; i < c.n; ++i)
                for (unsigned j = 0; j < c.n; ++j) {
                    EXPECT_NEAR(qtq->GetVal(int(i), int(j)), i == j ? 1.0 : 0.0, 1e-14);
                    if (i > j) {
                        EXPECT_EQ(r->GetVal(int(i), int(j)), 0.0);
                    }
                }
            for (unsigned i = 0; i < c.m; ++i)
                for (unsigned j = 0; j < c.n; ++j)
                    EXPECT_NEAR(qr->GetVal(int(i), int(j)) / scale, a->GetVal(int(i), int(j)) / scale, 1e-14);
        }
    }
    Matrix eye3(CNumMatrix::eye(3, 3, NumMatrixFormatColMajor));
    eye3->FactorQR();
    Matrix q(eye3->GetQR_Q()), r(eye3->GetQR_R());
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(q->GetVal(i, j), i == j ? 1.0 : 0.0);
            EXPECT_EQ(r->GetVal(i, j), i == j ? 1.0 : 0.0);
        }
    // After FreeFactors both getters return nullptr.
    eye3->FreeFactors();
    EXPECT_EQ(eye3->GetQR_Q(), nullptr);
    EXPECT_EQ(eye3->GetQR_R(), nullptr);

    Matrix wide(new CNumMatrix(2, 3, NumMatrixFormatColMajor));
    // A 2 x 3 matrix has m < n and is refused.
    EXPECT_EQ(ThrownText([&] { wide->FactorQR(); }), "CNumMatrix::FactorQR: You must have m>=n.");
}

TEST(CNumMatrix, LeastSquaresLine) {
    // Line through (0, 1), (1, 2), (2, 2), (3, 4): the normal equations
    // [[4 6] [6 14]] x = (9, 18) give x = (0.9, 0.9).
    for (NumMatrixFormat f : kBothFormats) {
        Matrix a = FromRows(4, 2, {1, 0, 1, 1, 1, 2, 1, 3}, f);
        const double b[4] = {1, 2, 2, 4};
        double x[2];
        // Before FactorQR this non-square matrix has no factors to solve with, so solve throws.
        EXPECT_EQ(ThrownText([&] { CNumMatrix::solve(a.get(), x, b); }),
                  "CNumMatrix::solve: No suitable factorization available.");
        a->FactorQR();
        // After FactorQR, solve succeeds and returns the least-squares fit.
        CNumMatrix::solve(a.get(), x, b);
        EXPECT_NEAR(x[0], 0.9, 1e-14);
        EXPECT_NEAR(x[1], 0.9, 1e-14);
    }
}

TEST(CNumMatrix, InverseFromTheFactors) {
    Matrix a = FromRows(2, 2, {4, 7, 2, 6}, NumMatrixFormatRowMajor);
    // inv also needs the factors and throws before FactorQR.
    EXPECT_EQ(ThrownText([&] { delete CNumMatrix::inv(a.get()); }),
              "CNumMatrix::inverse: No suitable factorization available.");
    a->FactorQR();
    Matrix ai(CNumMatrix::inv(a.get()));  // (1/10) [[6 -7] [-2 4]]
    EXPECT_NEAR(ai->GetVal(0, 0), 0.6, 1e-15);
    EXPECT_NEAR(ai->GetVal(0, 1), -0.7, 1e-15);
    EXPECT_NEAR(ai->GetVal(1, 0), -0.2, 1e-15);
    EXPECT_NEAR(ai->GetVal(1, 1), 0.4, 1e-15);

    Matrix b = FromRows(3, 3, {2, 0, 1, 1, 3, 2, 1, 1, 2}, NumMatrixFormatColMajor);
    b->FactorQR();
    // b times its computed inverse must give the identity within 1e-14.
    Matrix bi(CNumMatrix::inv(b.get()));
    Matrix product(CNumMatrix::mul(b.get(), bi.get()));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(product->GetVal(i, j), i == j ? 1.0 : 0.0, 1e-14);
    // det = 6; the (0, 0) cofactor is 3 x 2 - 2 x 1 = 4.
    EXPECT_NEAR(bi->GetVal(0, 0), 4.0 / 6.0, 1e-15);

    Matrix tall(new CNumMatrix(3, 2, NumMatrixFormatColMajor));
    // A 3 x 2 matrix is refused for its shape, before any factors are looked at.
    EXPECT_EQ(ThrownText([&] { delete CNumMatrix::inv(tall.get()); }), "CNumMatrix::inverse: Matrix must be square.");
}

TEST(CNumMatrix, SingularSystemsAreRefused) {
    struct Case {
        const char* name;
        unsigned m, n;
        std::vector<double> rows;
    };
    // Each case has rank below n: one column a multiple of another, a zero column, or the rank-2
    // matrix with rows 1 to 9.
    const Case cases[] = {
        {"dependent columns", 3, 2, {1, 2, 2, 4, 3, 6}},
        {"zero column", 3, 2, {1, 0, 2, 0, 3, 0}},
        {"zero column first", 2, 2, {0, 1, 0, 1}},
        {"square rank 2", 3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix a = FromRows(c.m, c.n, c.rows, NumMatrixFormatColMajor);
        a->FactorQR();  // the factors exist; they just cannot solve
        std::vector<double> x(c.n, -1.0), b(c.m, 1.0);
        // solve refuses with the no-factorization message and leaves x at its -1 fill, so nothing
        // partial is written.
        EXPECT_EQ(ThrownText([&] { CNumMatrix::solve(a.get(), x.data(), b.data()); }),
                  "CNumMatrix::solve: No suitable factorization available.");
        for (double v : x) EXPECT_EQ(v, -1.0);
        // inv applies only to the square cases and refuses in the same way.
        if (c.m == c.n) {
            EXPECT_EQ(ThrownText([&] { delete CNumMatrix::inv(a.get()); }),
                      "CNumMatrix::inverse: No suitable factorization available.");
        }
    }
}

TEST(CNumMatrix, ShowPrintsAtMostTwentyRowsOfTenValues) {
    // A 25 x 12 identity passes both limits, so the print stops after 20 rows and each row after
    // 10 values.
    Matrix big(CNumMatrix::eye(25, 12, NumMatrixFormatRowMajor));
    ostrel_test::StdoutCapture capture;
    big->Show();
    const std::string text = capture.Finish();
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "Matrix:  25-by-12  (Dense, row-major, dbl.), ");
    std::getline(lines, line);
    EXPECT_EQ(line, "   Trait: [None],  Factored as: [None]");
    int rows = 0;
    while (std::getline(lines, line) && line != "  ... (continued)") {
        ++rows;
        // Each value takes 11 characters, such as "  +1.000000", so ten values plus the trailing "
        // >>" marker make 114.
        EXPECT_EQ(line.size(), 10 * 11 + 4u) << line;
        EXPECT_EQ(line.substr(line.size() - 4), "  >>");
    }
    EXPECT_EQ(rows, 20);
    // Cutting rows adds one "  ... (continued)" line, and nothing follows it.
    EXPECT_EQ(line, "  ... (continued)");
    EXPECT_FALSE(std::getline(lines, line));

    Matrix small = FromRows(2, 2, {1, -0.5, 0, 2}, NumMatrixFormatColMajor);
    // This matrix is upper triangular with a positive diagonal, and the expected print shows R
    // equal to it, with the Upper triangular trait and no factorization of its own.
    small->FactorQR();
    Matrix r(small->GetQR_R());
    ostrel_test::StdoutCapture capture2;
    r->Show();
    EXPECT_EQ(capture2.Finish(),
              "Matrix:  2-by-2  (Dense, col-major, dbl.), \n"
              "   Trait: [Upper triangular],  Factored as: [None]\n"
              "  +1.000000  -0.500000\n"
              "  +0.000000  +2.000000\n");
}

TEST(CNumMatrix, SelfTestRunsAndShowsAnOrthogonalQ) {
    ostrel_test::StdoutCapture capture;
    // SelfTest prints its checks to standard output, and the test reads them back from the
    // capture.
    CNumMatrix::SelfTest();
    const std::string text = capture.Finish();
    for (const char* heading : {"Cauchy Matrix:", "Q:", "R:", "LS-Solution:", "Q Orthogonality:",
                                "Transposed matrix:", "Same matrix:", "Difference:"})
        EXPECT_NE(text.find(heading), std::string::npos) << heading;
    const size_t at = text.find("1-Norm: ");
    ASSERT_NE(at, std::string::npos);
    // stod reads the leading number after the 8-character "1-Norm: " label.
    EXPECT_LT(std::stod(text.substr(at + 8)), 1e-13);
    const size_t xay = text.find("x'*A*y = ");
    ASSERT_NE(xay, std::string::npos);
    std::istringstream values(text.substr(xay + 9));
    double left = 0, right = 0;
    std::string eq;
    // The text reads "left = right", and the two printed values of x'*A*y must agree within 1e-8.
    values >> left >> eq >> right;
    EXPECT_NEAR(left, right, 1e-8);
}
