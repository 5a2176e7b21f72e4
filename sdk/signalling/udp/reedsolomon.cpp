#include "reedsolomon.h"

#include "galoiskernels.h"

#include <algorithm>
#include <stdexcept>

namespace zorvi {

namespace {

int checkedCounts(int dataShards, int parityShards)
{
    if (dataShards <= 0 || parityShards <= 0)
        throw std::invalid_argument("cannot create Encoder with zero or less data/parity shards");
    if (dataShards + parityShards > 255)
        throw std::invalid_argument("cannot create Encoder with 255 or more data+parity shards");
    return dataShards + parityShards;
}

// Multiplies the coefficient rows with the inputs into the outputs, all of length bytes.
void codeSomeShards(const Matrix &coeffs, const std::vector<const uint8_t *> &inputs,
                    const std::vector<uint8_t *> &outputs, size_t length)
{
    gfMatrixMul(gfBestIsa(), coeffs.row(0), coeffs.rows(), coeffs.cols(), inputs.data(), outputs.data(), length);
}

} // namespace

ReedSolomon::ReedSolomon(int dataShards, int parityShards)
    : m_dataShards(dataShards)
    , m_parityShards(parityShards)
    , m_totalShards(checkedCounts(dataShards, parityShards))
    , m_tree(dataShards, parityShards)
{
    const Matrix vandermonde = Matrix::vandermonde(m_totalShards, m_dataShards);
    Matrix topInverse;
    if (!vandermonde.subMatrix(0, 0, m_dataShards, m_dataShards).invert(topInverse))
        throw std::runtime_error("cannot get matrix invert");
    m_matrix = vandermonde.multiply(topInverse);
    m_parity = m_matrix.subMatrix(m_dataShards, 0, m_totalShards, m_dataShards);
}

void ReedSolomon::checkShards(const Shards &shards, bool missingAllowed) const
{
    size_t size = 0;
    for (const Shard &shard : shards) {
        if (shard) {
            size = shard->size();
            break;
        }
    }
    if (size == 0)
        throw std::invalid_argument("no shard data");
    for (const Shard &shard : shards) {
        if (shard ? shard->size() != size : !missingAllowed)
            throw std::invalid_argument("shard sizes does not match");
    }
}

void ReedSolomon::encode(Shards &shards) const
{
    if (shards.size() != size_t(m_totalShards))
        throw std::invalid_argument("too few shards given");
    checkShards(shards, false);
    std::vector<const uint8_t *> inputs;
    std::vector<uint8_t *> outputs;
    for (int i = 0; i < m_dataShards; ++i)
        inputs.push_back(shards[size_t(i)]->data());
    for (int i = m_dataShards; i < m_totalShards; ++i)
        outputs.push_back(shards[size_t(i)]->data());
    codeSomeShards(m_parity, inputs, outputs, shards[0]->size());
}

void ReedSolomon::reconstruct(Shards &shards)
{
    if (shards.size() != size_t(m_totalShards))
        throw std::invalid_argument("too few shards given");
    checkShards(shards, true);

    if (std::all_of(shards.begin(), shards.end(), [](const Shard &shard) { return bool(shard); }))
        return;

    std::vector<const uint8_t *> present;
    std::vector<int> presentIndices;
    std::vector<int> missing; // the cache key: absent indices before the last shard taken
    for (int i = 0; i < m_totalShards && int(present.size()) < m_dataShards; ++i) {
        if (shards[size_t(i)]) {
            present.push_back(shards[size_t(i)]->data());
            presentIndices.push_back(i);
        } else {
            missing.push_back(i);
        }
    }
    if (int(present.size()) < m_dataShards)
        throw std::invalid_argument("too few shards given");
    const size_t shardSize = shards[size_t(presentIndices[0])]->size();

    const Matrix *decode = m_tree.getInvertedMatrix(missing);
    Matrix inverse;
    if (!decode) {
        Matrix sub(m_dataShards, m_dataShards);
        for (int r = 0; r < m_dataShards; ++r) {
            const uint8_t *source = m_matrix.row(presentIndices[size_t(r)]);
            std::copy(source, source + m_dataShards, sub.row(r));
        }
        if (!sub.invert(inverse))
            throw std::runtime_error("cannot get matrix invert");
        if (!m_tree.insertInvertedMatrix(missing, inverse))
            throw std::runtime_error("cannot insert matrix invert");
        decode = &inverse;
    }

    auto rebuild = [&](const Matrix &source, int first, int last, int rowOffset,
                       const std::vector<const uint8_t *> &inputs) {
        std::vector<int> rows;
        for (int i = first; i < last; ++i) {
            if (!shards[size_t(i)])
                rows.push_back(i);
        }
        if (rows.empty())
            return;
        Matrix coeffs(int(rows.size()), source.cols());
        std::vector<uint8_t *> outputs;
        for (size_t r = 0; r < rows.size(); ++r) {
            std::copy(source.row(rows[r] - rowOffset), source.row(rows[r] - rowOffset) + source.cols(),
                      coeffs.row(int(r)));
            shards[size_t(rows[r])] = std::make_shared<std::vector<uint8_t>>(shardSize);
            outputs.push_back(shards[size_t(rows[r])]->data());
        }
        codeSomeShards(coeffs, inputs, outputs, shardSize);
    };

    rebuild(*decode, 0, m_dataShards, 0, present);
    std::vector<const uint8_t *> data;
    for (int i = 0; i < m_dataShards; ++i)
        data.push_back(shards[size_t(i)]->data());
    rebuild(m_parity, m_dataShards, m_totalShards, m_dataShards, data);
}

} // namespace zorvi
