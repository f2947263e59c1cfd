#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tsarc {

// The 128-bit XXH3 hash of an entry's data, fed in blocks: what the writer was given and
// what the archive gives back are compared by it. The faults it is to catch are accidents
// (a flipped bit, a lost or repeated block, a writer's bug), never an attacker's choice,
// and two different inputs collide by accident with a chance of 2^-128; it hashes at
// memory speed, so the check costs what reading the archive back costs.
struct CDigest
{
    uint64_t m_nLow = 0;
    uint64_t m_nHigh = 0;
    bool operator==(const CDigest&) const = default;
};

class CDataHash
{
public:
    CDataHash();
    ~CDataHash();
    CDataHash(const CDataHash&) = delete;
    CDataHash& operator=(const CDataHash&) = delete;

    // Starts a new entry's data.
    void Reset();
    void Add(const void* data, size_t size);
    // `count` zero bytes: a hole the archive holds as zeros.
    void AddZeros(uint64_t count);
    CDigest Digest() const;
    uint64_t Size() const { return m_nSize; }

private:
    struct CState;
    std::unique_ptr<CState> m_pState;
    uint64_t m_nSize = 0;
};

} // namespace tsarc
