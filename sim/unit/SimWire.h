#pragma once

// The simulated unit's own reading and writing of register messages. It works on explicit bit
// strings, apart from the program's codec, so that a mistake shared by both cannot hide.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim
{
// Fields written most significant bit first, then cut into 7-bit groups.
class BitString
{
public:
    void append (uint32_t value, int width);
    std::vector<uint8_t> toGroups() const; // last group filled with zero bits
    size_t size() const
    {
        return bits.size();
    }

    static BitString fromGroups (const uint8_t* groups, size_t n);
    // Takes the next width bits; false when fewer are left.
    bool take (int width, uint32_t& value);
    size_t remaining() const
    {
        return bits.size() - cursor;
    }
    bool restIsZero() const;

private:
    std::vector<bool> bits;
    size_t cursor = 0;
};

struct WireMessage
{
    enum class Kind
    {
        Write,
        Read,
        Special,
        Block,
        Reply,
        Unknown,   // a command the unit does not act on
        Malformed, // bad identity, 8-bit body byte or wrong length for its form
    };
    Kind kind = Kind::Malformed;
    bool longForm = false;
    uint8_t command = 0;
    uint16_t reg = 0;          // first register of a read, register of a write
    uint16_t count = 0;        // values - 1 of a read
    uint8_t value = 0;         // value of a write
    bool checkValid = false;   // special command: address and check byte as the unit expects
    std::vector<uint8_t> data; // block data, or reply values
    std::vector<uint8_t> raw;
    bool modulePort = false; // came in on the alternate port of a VC-DANTE module

    // Short readable form for test expectations: "read 1-31", "write 27=0 long", "command 12".
    std::string describe() const;
};

// raw: a whole message from F0 to F7.
WireMessage decodeWire (const std::vector<uint8_t>& raw);

std::vector<uint8_t> encodeReply (uint16_t first, const std::vector<uint8_t>& values, bool longHeader, const uint8_t identity[3]);
// The check byte the unit expects for special command c with address a.
uint8_t expectedCheck (uint8_t command, uint8_t address);
// The block checksum of the units and the Talun card: CRC-8, polynomial 0x1D, start 0xFF, bits
// least significant first.
uint8_t blockCheck (const uint8_t* data, size_t length);
} // namespace sim
