#pragma once

// Byte ring buffer used as a receive queue. One producer (a receive thread) and one consumer (the
// thread that polls the unit) share it; Put, Get, Find, GetCount and ReadAvailable take the lock.
// A queue of capacity S holds at most S - 1 bytes and never grows: a Put that does not fit is
// refused whole.

#include <cstdint>
#include <mutex>

class ByteFifo
{
public:
    ByteFifo() = default;
    ~ByteFifo();

    ByteFifo (const ByteFifo&) = delete;
    ByteFifo& operator= (const ByteFifo&) = delete;

    // Not locked: no producer may run while the storage is replaced or emptied.
    bool Allocate (uint32_t size);
    bool Reset();

    bool Put (const uint8_t* source, uint32_t n);
    // Removes the n oldest bytes (copied to destination unless it is null); false when fewer are stored.
    bool Get (uint8_t* destination, uint32_t n);
    // Number of stored bytes before the first one equal to value.
    bool Find (uint8_t value, uint32_t* offset);

    uint32_t GetCount();

    // The transports' Read: takes up to maximum of the oldest bytes in one locked step, so a
    // producer writing at the same time cannot tear the count. Returns the number taken.
    uint32_t ReadAvailable (uint8_t* destination, uint32_t maximum);

private:
    void TakeLocked (uint8_t* destination, uint32_t n);

    uint8_t* m_pData = nullptr;
    uint32_t m_nSize = 0;
    uint32_t m_nCount = 0;
    uint32_t m_nWritePos = 0;
    uint32_t m_nReadPos = 0;
    std::mutex m_Lock;
};
