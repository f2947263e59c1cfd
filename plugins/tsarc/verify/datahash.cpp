/*
 * Streams data through one XXH3 state and counts its bytes. How the data is cut into blocks does
 * not change the digest, and taking one does not end the stream; only Reset does.
 */
#include "plugins/tsarc/verify/datahash.h"

#include <xxhash.h>

#include <algorithm>
#include <new>

namespace tsarc {

struct CDataHash::CState
{
    XXH3_state_t* m_pXxh = XXH3_createState();
    ~CState() { XXH3_freeState(m_pXxh); }
};

CDataHash::CDataHash() : m_pState(new CState)
{
    if (!m_pState->m_pXxh)
        throw std::bad_alloc();
    Reset();
}

CDataHash::~CDataHash() = default;

void CDataHash::Reset()
{
    XXH3_128bits_reset(m_pState->m_pXxh);
    m_nSize = 0;
}

void CDataHash::Add(const void* data, size_t size)
{
    XXH3_128bits_update(m_pState->m_pXxh, data, size);
    m_nSize += size;
}

void CDataHash::AddZeros(uint64_t count)
{
    // A hole of 150,000 bytes goes in as two blocks of 65,536 and one of 18,928.
    static const char zeros[64 * 1024] = {};
    while (count > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(count, sizeof zeros));
        Add(zeros, n);
        count -= n;
    }
}

CDigest CDataHash::Digest() const
{
    const XXH128_hash_t hash = XXH3_128bits_digest(m_pState->m_pXxh);
    return {hash.low64, hash.high64};
}

} // namespace tsarc
