#pragma once

// An adapter's MIDI port on the simulated driver. Without a peer, bytes the program writes are kept
// for a test to take and bytes a test pushes are what the program reads. A peer (a simulated
// remote unit) takes the written bytes and supplies the ones to read instead.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace sim
{
class SimMidiPeer
{
public:
    virtual ~SimMidiPeer() = default;
    virtual void receive (const uint8_t* data, size_t length) = 0;
    virtual size_t transmit (uint8_t* destination, size_t maximum) = 0;
};

struct SimMidiPipe
{
    bool open = false;
    uint32_t oversizeCount = 0; // a read answers with this count (beyond the data field) when set
    std::shared_ptr<SimMidiPeer> peer;
    std::deque<uint8_t> toHost;
    std::vector<uint8_t> fromHost;

    void write (const uint8_t* data, size_t length)
    {
        if (peer)
            peer->receive (data, length);
        else
            fromHost.insert (fromHost.end(), data, data + length);
    }

    size_t read (uint8_t* destination, size_t maximum)
    {
        size_t n = 0;
        while (n < maximum && ! toHost.empty())
        {
            destination[n++] = toHost.front();
            toHost.pop_front();
        }
        if (peer && n < maximum)
            n += peer->transmit (destination + n, maximum - n);
        return n;
    }
};
} // namespace sim
