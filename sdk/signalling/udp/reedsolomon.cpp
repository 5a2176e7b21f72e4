#include "reedsolomon.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <utility>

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

// Rebuilt shards travel on to the reader and usually outlive the decoder that
// filled them, and every new connection starts with a new decoder. Their
// buffers come back here when the last holder lets go, so a first rebuild
// writes into memory that is already mapped instead of allocating, zeroing
// and faulting in fresh pages, which cost far more than the rebuild itself.
class ShardPool
{
public:
    static ShardPool &instance()
    {
        // Never destroyed: shards may still be let go of while the process exits.
        static ShardPool *const pool = new ShardPool;
        return *pool;
    }

    // Fills each of count slots with a buffer of the given size, under one lock.
    void take(size_t size, Shard *const *slots, size_t count)
    {
        std::vector<uint8_t> *found[kMaxShards];
        size_t reused = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (size_t i = m_free.size(); i-- > 0 && reused < count;) {
                if (m_free[i]->capacity() >= size) {
                    m_freeBytes -= m_free[i]->capacity();
                    found[reused++] = m_free[i].release();
                    m_free.erase(m_free.begin() + std::ptrdiff_t(i));
                }
            }
        }
        size_t filled = 0;
        try {
            for (; filled < count; ++filled) {
                std::unique_ptr<std::vector<uint8_t>> buffer(filled < reused ? found[filled]
                                                                             : new std::vector<uint8_t>);
                buffer->resize(size);
                *slots[filled]
                    = Shard(buffer.release(), [](std::vector<uint8_t> *released) { instance().give(released); });
            }
        } catch (...) {
            // Out of memory: what was found and not handed out goes back.
            for (size_t i = filled + 1; i < reused; ++i)
                give(found[i]);
            throw;
        }
    }

private:
    // Bounds what the pool keeps when nobody holds a shard: a few groups of the largest shards.
    static constexpr size_t kMaxBytes = size_t(4) << 20;
    static constexpr size_t kMaxBuffers = 256;

    void give(std::vector<uint8_t> *released)
    {
        std::unique_ptr<std::vector<uint8_t>> buffer(released);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_free.size() >= kMaxBuffers || m_freeBytes + buffer->capacity() > kMaxBytes)
            return;
        m_freeBytes += buffer->capacity();
        m_free.push_back(std::move(buffer));
    }

    std::mutex m_mutex;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> m_free;
    size_t m_freeBytes = 0;
};

} // namespace

ReedSolomon::ReedSolomon(int dataShards, int parityShards)
    : m_dataShards(dataShards)
    , m_parityShards(parityShards)
    , m_totalShards(checkedCounts(dataShards, parityShards))
    , m_isa(gfBestIsa())
    , m_tree(dataShards, parityShards)
    , m_survivors(dataShards, dataShards)
{
    const Matrix vandermonde = Matrix::vandermonde(m_totalShards, m_dataShards);
    Matrix topInverse;
    if (!vandermonde.subMatrix(0, 0, m_dataShards, m_dataShards).invert(topInverse))
        throw std::runtime_error("cannot get matrix invert");
    m_matrix = vandermonde.multiply(topInverse);
    m_parity = m_matrix.subMatrix(m_dataShards, 0, m_totalShards, m_dataShards);
    // What every reconstruction needs, taken now so that a first rebuild allocates little.
    m_missing.reserve(size_t(m_totalShards));
    m_rows.reserve(size_t(m_totalShards) * size_t(m_dataShards));
    m_buffers.reserve(size_t(m_parityShards));
    m_work = Matrix(m_dataShards, m_dataShards);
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
    gfMatrixMul(m_isa, m_parity.row(0), m_parityShards, m_dataShards, inputs, outputs, shards[0]->size());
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
    if (!decode) {
        for (int r = 0; r < m_dataShards; ++r) {
            const uint8_t *source = m_matrix.row(presentIndices[r]);
            std::copy(source, source + m_dataShards, m_survivors.row(r));
        }
        Matrix inverse;
        if (!m_survivors.invert(inverse, m_work))
            throw std::runtime_error("cannot get matrix invert");
        decode = m_tree.insertInvertedMatrix(m_missing, std::move(inverse));
        if (!decode)
            throw std::runtime_error("cannot insert matrix invert");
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
    int rows[kMaxShards];
    int count = 0;
    for (int i = first; i < first + coeffs.rows(); ++i) {
        if (!shards[size_t(i)])
            rows[count++] = i - first;
    }
    if (count == 0)
        return;
    Shard *slots[kMaxShards];
    for (int r = 0; r < count; ++r)
        slots[r] = &shards[size_t(first + rows[r])];
    takeBuffers(slots, count, shardSize);
    uint8_t *outputs[kMaxShards];
    for (int r = 0; r < count; ++r)
        outputs[r] = (*slots[r])->data();
    // Shards lost side by side (the usual burst) use their rows where they
    // stand; the others are gathered first.
    const uint8_t *chosen = coeffs.row(rows[0]);
    if (rows[count - 1] - rows[0] != count - 1) {
        const size_t cols = size_t(coeffs.cols());
        m_rows.resize(size_t(count) * cols);
        for (int r = 0; r < count; ++r)
            std::copy_n(coeffs.row(rows[r]), cols, m_rows.data() + size_t(r) * cols);
        chosen = m_rows.data();
    }
    gfMatrixMul(m_isa, chosen, count, coeffs.cols(), inputs, outputs, shardSize);
}

void ReedSolomon::takeBuffers(Shard *const *slots, int count, size_t size)
{
    int taken = 0;
    // Only this object holds a buffer the caller has let go of; nobody else can take it meanwhile.
    for (size_t i = 0; i < m_buffers.size() && taken < count; ++i) {
        if (m_buffers[i].use_count() == 1) {
            m_buffers[i]->resize(size);
            *slots[taken++] = m_buffers[i];
        }
    }
    if (taken == count)
        return;
    ShardPool::instance().take(size, slots + taken, size_t(count - taken));
    for (; taken < count; ++taken) {
        const Shard &fresh = *slots[taken];
        if (m_buffers.size() < size_t(m_parityShards)) {
            m_buffers.push_back(fresh);
        } else {
            // All still in use: the oldest slot now follows the new one.
            m_buffers[m_nextBuffer] = fresh;
            m_nextBuffer = (m_nextBuffer + 1) % m_buffers.size();
        }
    }
}

} // namespace zorvi
