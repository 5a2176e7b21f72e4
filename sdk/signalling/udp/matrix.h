#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorvi {

// A dense matrix over GF(2^8), row-major.
class Matrix
{
public:
    Matrix() = default; // empty: no rows, no columns
    // Zero matrix; throws std::invalid_argument("invalid arguments") when a count is <= 0.
    Matrix(int rows, int cols);

    static Matrix identity(int size);
    // Entry (r, c) = r^c.
    static Matrix vandermonde(int rows, int cols);

    bool empty() const { return m_data.empty(); }
    int rows() const { return m_rows; }
    int cols() const { return m_cols; }
    uint8_t at(int r, int c) const { return m_data[index(r, c)]; }
    uint8_t &at(int r, int c) { return m_data[index(r, c)]; }
    const uint8_t *row(int r) const { return m_data.data() + index(r, 0); }
    uint8_t *row(int r) { return m_data.data() + index(r, 0); }

    // this x right; throws std::invalid_argument("invalid arguments") when the sizes do not chain.
    Matrix multiply(const Matrix &right) const;
    // Rows [rmin, rmax) and columns [cmin, cmax).
    Matrix subMatrix(int rmin, int cmin, int rmax, int cmax) const;
    // Gauss-Jordan elimination; false, with inverse empty, when the matrix is
    // not square or is singular.
    bool invert(Matrix &inverse) const;
    // The same, with the caller's scratch for the working copy, so that a
    // caller inverting often allocates only the inverse.
    bool invert(Matrix &inverse, Matrix &work) const;

    bool operator==(const Matrix &other) const
    {
        return m_rows == other.m_rows && m_cols == other.m_cols && m_data == other.m_data;
    }

private:
    size_t index(int r, int c) const { return size_t(r) * size_t(m_cols) + size_t(c); }
    void swapRows(int a, int b);

    int m_rows = 0;
    int m_cols = 0;
    std::vector<uint8_t> m_data;
};

} // namespace zorvi
