// Feeds arbitrary bytes, in arbitrary chunks, through a remote unit's receive path: PollService,
// ExtractMessage and ParseReply, in every protocol state and for every unit family.
//
// Input: byte 0 picks the state and the verify base, byte 1 the family; then chunks, each a length
// byte followed by that many bytes (the last chunk takes what is left).

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "device/transport/CMidiInterface.h"
#include "device/unit/CMidiDevice.h"
#include "fuzz/FuzzerEntryPoints.h"

namespace
{
class ChunkTransport final : public CMidiInterface
{
public:
    std::deque<std::vector<uint8_t>> chunks;
    bool open = true;

    void SetNameFilter (const char*) override {}
    void AddExclusion (const char*) override {}
    uint16_t GetNumberOfConnections() override
    {
        return 1;
    }
    bool GetName (uint16_t, char*, int) override
    {
        return false;
    }
    uint8_t GetType() override
    {
        return 3;
    }
    bool SetAltPort (uint16_t, bool) override
    {
        return true;
    }
    bool IsOpen (uint16_t) override
    {
        return open;
    }
    bool Start (uint16_t) override
    {
        return open = true;
    }
    bool Close (uint16_t) override
    {
        return ! (open = false);
    }
    bool Write (uint16_t, const uint8_t*, int) override
    {
        return true;
    }
    std::string GetRemoteTarget (uint16_t) override
    {
        return "fuzzed replies";
    }

    bool Read (uint16_t, uint8_t* buffer, int maximum, int* received) override
    {
        *received = 0;
        if (chunks.empty())
            return true;
        auto& chunk = chunks.front();
        // A chunk of the single byte 0xFF stands for a failed read.
        if (chunk.size() == 1 && chunk[0] == 0xFF)
        {
            chunks.pop_front();
            return false;
        }
        const int n = (int) std::min<size_t> ((size_t) maximum, chunk.size());
        if (n > 0) // an empty chunk has no data pointer to copy from
            std::memcpy (buffer, chunk.data(), (size_t) n);
        chunk.erase (chunk.begin(), chunk.begin() + n);
        if (chunk.empty())
            chunks.pop_front();
        *received = n;
        return true;
    }
};

class FuzzUnit final : public CMidiDevice
{
public:
    void bind (CMidiInterface* transport)
    {
        m_pTransport = transport;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static const uint8_t families[] = { 0x26, 0x27, 0x31, 0x60, 0x00 };

    ChunkTransport transport;
    FuzzUnit unit;
    unit.bind (&transport);
    unit.m_aRegisters[1] = families[data[1] % 5];
    unit.m_aRegisters[6] = (data[1] & 0x10) ? 0x60 : 0;
    unit.m_aRegisters[16] = (data[1] & 0x20) ? 0x32 : 0;
    unit.m_nVerifyBase = (data[0] & 0x08) ? 128 : 8100;
    unit.SetState ((uint8_t) (data[0] % 6));

    size_t pos = 2;
    while (pos < size)
    {
        size_t n = data[pos++];
        n = std::min (n == 0 ? size - pos : n * 16, size - pos);
        transport.chunks.emplace_back (data + pos, data + pos + n);
        pos += n;
        unit.PollService();
    }
    while (! transport.chunks.empty())
        unit.PollService();

    // The parser alone, on a buffer of exactly the message's length.
    const size_t length = std::min<size_t> (size - 2, 4095);
    std::vector<uint8_t> message (data + 2, data + 2 + length);
    unit.ParseReply (message.data(), (int) message.size());
    return 0;
}
