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
    if (empty() || m_rows != m_cols)
        return false;
    const int n = m_rows;
    // Work on [this | identity]; the right half ends up as the inverse.
    work.m_rows = n;
    work.m_cols = 2 * n;
    work.m_data.assign(size_t(n) * size_t(2 * n), 0);
    for (int r = 0; r < n; ++r) {
        std::copy(row(r), row(r) + n, work.row(r));
        work.at(r, n + r) = 1;
    }
    for (int r = 0; r < n; ++r) {
        if (work.at(r, r) == 0) {
            int below = r + 1;
            while (below < n && work.at(below, r) == 0)
                ++below;
            if (below == n)
                return false;
            work.swapRows(r, below);
        }
        const uint8_t *scale = galTables.mul[galDivide(1, work.at(r, r))];
        uint8_t *pivotRow = work.row(r);
        for (int c = 0; c < 2 * n; ++c)
            pivotRow[c] = scale[pivotRow[c]];
        for (int other = 0; other < n; ++other) {
            const uint8_t factor = work.at(other, r);
            if (other == r || factor == 0)
                continue;
            const uint8_t *times = galTables.mul[factor];
            uint8_t *target = work.row(other);
            for (int c = 0; c < 2 * n; ++c)
                target[c] ^= times[pivotRow[c]];
        }
    }
    inverse = work.subMatrix(0, n, n, 2 * n);
    return true;
}

} // namespace zorvi
