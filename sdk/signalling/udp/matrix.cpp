#include "matrix.h"

#include "galois.h"

#include <algorithm>
#include <stdexcept>

namespace zorvi {

Matrix::Matrix(int rows, int cols)
{
    if (rows <= 0 || cols <= 0)
        throw std::invalid_argument("invalid arguments");
    m_rows = rows;
    m_cols = cols;
    m_data.assign(size_t(rows) * size_t(cols), 0);
}

Matrix Matrix::identity(int size)
{
    Matrix m(size, size);
    for (int i = 0; i < size; ++i)
        m.at(i, i) = 1;
    return m;
}

Matrix Matrix::vandermonde(int rows, int cols)
{
    Matrix m(rows, cols);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c)
            m.at(r, c) = galExp(uint8_t(r), c);
    }
    return m;
}

Matrix Matrix::multiply(const Matrix &right) const
{
    if (m_cols != right.m_rows)
        throw std::invalid_argument("invalid arguments");
    Matrix result(m_rows, right.m_cols);
    for (int r = 0; r < m_rows; ++r) {
        for (int c = 0; c < right.m_cols; ++c) {
            uint8_t value = 0;
            for (int i = 0; i < m_cols; ++i)
                value ^= galMultiply(at(r, i), right.at(i, c));
            result.at(r, c) = value;
        }
    }
    return result;
}

Matrix Matrix::subMatrix(int rmin, int cmin, int rmax, int cmax) const
{
    Matrix result(rmax - rmin, cmax - cmin);
    for (int r = rmin; r < rmax; ++r)
        std::copy(row(r) + cmin, row(r) + cmax, result.row(r - rmin));
    return result;
}

void Matrix::swapRows(int a, int b)
{
    std::swap_ranges(row(a), row(a) + m_cols, row(b));
}

bool Matrix::invert(Matrix &inverse) const
{
    Matrix work;
    return invert(inverse, work);
}

bool Matrix::invert(Matrix &inverse, Matrix &work) const
{
    if (empty() || m_rows != m_cols) {
        inverse = Matrix();
        return false;
    }
    const int n = m_rows;
    // Gauss-Jordan on a working copy, the inverse growing from the identity in
    // its own storage: the same row operations on both, and no copy at the end.
    work.m_rows = n;
    work.m_cols = n;
    work.m_data.assign(m_data.begin(), m_data.end());
    inverse.m_rows = n;
    inverse.m_cols = n;
    inverse.m_data.assign(size_t(n) * size_t(n), 0);
    for (int r = 0; r < n; ++r)
        inverse.at(r, r) = 1;
    for (int r = 0; r < n; ++r) {
        if (work.at(r, r) == 0) {
            int below = r + 1;
            while (below < n && work.at(below, r) == 0)
                ++below;
            if (below == n) {
                inverse = Matrix();
                return false;
            }
            work.swapRows(r, below);
            inverse.swapRows(r, below);
        }
        // Columns left of r are zero in rows r and below, and stay so.
        uint8_t *const pivotRow = work.row(r);
        uint8_t *const pivotInverse = inverse.row(r);
        const uint8_t pivot = pivotRow[r];
        if (pivot != 1) {
            const uint8_t *scale = galTables.mul[galTables.exp[255 - galTables.log[pivot]]];
            for (int c = r; c < n; ++c)
                pivotRow[c] = scale[pivotRow[c]];
            for (int c = 0; c < n; ++c)
                pivotInverse[c] = scale[pivotInverse[c]];
        }
        for (int other = 0; other < n; ++other) {
            const uint8_t factor = work.at(other, r);
            if (other == r || factor == 0)
                continue;
            const uint8_t *times = galTables.mul[factor];
            uint8_t *const target = work.row(other);
            uint8_t *const targetInverse = inverse.row(other);
            for (int c = r; c < n; ++c)
                target[c] ^= times[pivotRow[c]];
            for (int c = 0; c < n; ++c)
                targetInverse[c] ^= times[pivotInverse[c]];
        }
    }
    return true;
}

} // namespace zorvi
