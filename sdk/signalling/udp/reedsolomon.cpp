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

constexpr int kMaxShards = 255;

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
    const uint8_t *inputs[kMaxShards];
    uint8_t *outputs[kMaxShards];
    for (int i = 0; i < m_dataShards; ++i)
        inputs[i] = shards[size_t(i)]->data();
    for (int i = m_dataShards; i < m_totalShards; ++i)
        outputs[i - m_dataShards] = shards[size_t(i)]->data();
    gfMatrixMul(gfBestIsa(), m_parity.row(0), m_parityShards, m_dataShards, inputs, outputs, shards[0]->size());
}

void ReedSolomon::reconstruct(Shards &shards)
{
    if (shards.size() != size_t(m_totalShards))
        throw std::invalid_argument("too few shards given");
    // One pass over the shards: their size, the first dataShards present ones
    // and the cache key (the absent indices before the last shard taken).
    const uint8_t *present[kMaxShards];
    int presentIndices[kMaxShards];
    int presentCount = 0;
    int presentTotal = 0;
    size_t shardSize = 0;
    bool sizesDiffer = false;
    bool parityMissing = false;
    m_missing.clear();
    for (int i = 0; i < m_totalShards; ++i) {
        const Shard &shard = shards[size_t(i)];
        if (shard) {
            if (presentTotal++ == 0)
                shardSize = shard->size();
            else if (shard->size() != shardSize)
                sizesDiffer = true;
            if (presentCount < m_dataShards) {
                present[presentCount] = shard->data();
                presentIndices[presentCount++] = i;
            }
        } else {
            if (presentCount < m_dataShards)
                m_missing.push_back(i);
            parityMissing = parityMissing || i >= m_dataShards;
        }
    }
    if (shardSize == 0 || sizesDiffer)
        checkShards(shards, true); // throws the error that fits
    if (presentTotal == m_totalShards)
        return;
    if (presentCount < m_dataShards)
        throw std::invalid_argument("too few shards given");

    const Matrix *decode = m_tree.getInvertedMatrix(m_missing);
    Matrix inverse;
    if (!decode) {
        Matrix sub(m_dataShards, m_dataShards);
        for (int r = 0; r < m_dataShards; ++r) {
            const uint8_t *source = m_matrix.row(presentIndices[r]);
            std::copy(source, source + m_dataShards, sub.row(r));
        }
        if (!sub.invert(inverse))
            throw std::runtime_error("cannot get matrix invert");
        if (!m_tree.insertInvertedMatrix(m_missing, inverse))
            throw std::runtime_error("cannot insert matrix invert");
        decode = &inverse;
    }

    rebuildMissing(shards, *decode, 0, present, shardSize);
    if (!parityMissing)
        return;
    const uint8_t *data[kMaxShards];
    for (int i = 0; i < m_dataShards; ++i)
        data[i] = shards[size_t(i)]->data();
    rebuildMissing(shards, m_parity, m_dataShards, data, shardSize);
}

void ReedSolomon::rebuildMissing(Shards &shards, const Matrix &coeffs, int first, const uint8_t *const *inputs,
                                 size_t shardSize)
{
    uint8_t *outputs[kMaxShards];
    int count = 0;
    const size_t cols = size_t(coeffs.cols());
    m_rows.resize(size_t(coeffs.rows()) * cols);
    for (int i = first; i < first + coeffs.rows(); ++i) {
        if (shards[size_t(i)])
            continue;
        shards[size_t(i)] = takeBuffer(shardSize);
        std::copy_n(coeffs.row(i - first), cols, m_rows.data() + size_t(count) * cols);
        outputs[count++] = shards[size_t(i)]->data();
    }
    if (count > 0)
        gfMatrixMul(gfBestIsa(), m_rows.data(), count, coeffs.cols(), inputs, outputs, shardSize);
}

Shard ReedSolomon::takeBuffer(size_t size)
{
    // Only this object holds a buffer the caller has let go of; nobody else can take it meanwhile.
    for (Shard &buffer : m_buffers) {
        if (buffer.use_count() == 1) {
            buffer->resize(size);
            return buffer;
        }
    }
    Shard fresh = std::make_shared<std::vector<uint8_t>>(size);
    if (m_buffers.size() < size_t(m_parityShards)) {
        m_buffers.push_back(fresh);
    } else {
        // All still in use: the oldest slot now follows the new one.
        m_buffers[m_nextBuffer] = fresh;
        m_nextBuffer = (m_nextBuffer + 1) % m_buffers.size();
    }
    return fresh;
}

} // namespace zorvi
