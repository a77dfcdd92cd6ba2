/*
 * Implements a fixed ring: writes advance m_nWritePos and reads advance m_nReadPos, both wrapping
 * at m_nSize, while m_nCount tells a full queue from an empty one. Allocate and Reset replace or
 * empty the storage without the lock; every other public method locks.
 */
#include "device/transport/ByteFifo.h"

#include <new>

ByteFifo::~ByteFifo()
{
    delete[] m_pData;
}

bool ByteFifo::Allocate (uint32_t size)
{
    // Any stored bytes are dropped. Size 0 leaves the queue without storage, so every later Put
    // fails.
    delete[] m_pData;
    m_pData = nullptr;
    m_nSize = 0;
    m_nCount = m_nWritePos = m_nReadPos = 0;
    if (size == 0)
        return true;
    m_pData = new (std::nothrow) uint8_t[size];
    if (m_pData == nullptr)
        return false;
    m_nSize = size;
    return true;
}

bool ByteFifo::Reset()
{
    m_nCount = m_nWritePos = m_nReadPos = 0;
    return true;
}

bool ByteFifo::Put (const uint8_t* source, uint32_t n)
{
    std::lock_guard<std::mutex> guard (m_Lock);
    // Strictly less: a full queue would be indistinguishable from an empty one.
    if (m_pData == nullptr || n >= m_nSize - m_nCount)
        return false;
    // With size 8192 and 8000 bytes stored, one Put takes at most 191 bytes; a Put of 192 is
    // refused without copying any.
    for (uint32_t i = 0; i < n; ++i)
    {
        m_pData[m_nWritePos] = source[i];
        if (++m_nWritePos == m_nSize)
            m_nWritePos = 0;
        ++m_nCount;
    }
    return true;
}

void ByteFifo::TakeLocked (uint8_t* destination, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
    {
        // A null destination discards the bytes, so Get with nullptr drops n bytes from the front.
        if (destination != nullptr)
            destination[i] = m_pData[m_nReadPos];
        if (++m_nReadPos == m_nSize)
            m_nReadPos = 0;
        --m_nCount;
    }
}

bool ByteFifo::Get (uint8_t* destination, uint32_t n)
{
    std::lock_guard<std::mutex> guard (m_Lock);
    if (n > m_nCount)
        return false;
    TakeLocked (destination, n);
    return true;
}

bool ByteFifo::Find (uint8_t value, uint32_t* offset)
{
    std::lock_guard<std::mutex> guard (m_Lock);
    uint32_t pos = m_nReadPos;
    // The scan starts at the oldest byte. offset counts the bytes before the match, so a Get of
    // offset + 1 takes everything up to and including it.
    for (uint32_t i = 0; i < m_nCount; ++i)
    {
        if (m_pData[pos] == value)
        {
            *offset = i;
            return true;
        }
        if (++pos == m_nSize)
            pos = 0;
    }
    return false;
}

uint32_t ByteFifo::GetCount()
{
    std::lock_guard<std::mutex> guard (m_Lock);
    return m_nCount;
}

uint32_t ByteFifo::ReadAvailable (uint8_t* destination, uint32_t maximum)
{
    std::lock_guard<std::mutex> guard (m_Lock);
    const uint32_t n = m_nCount < maximum ? m_nCount : maximum;
    TakeLocked (destination, n);
    return n;
}
