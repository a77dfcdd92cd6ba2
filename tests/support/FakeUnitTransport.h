#pragma once

// A transport for tests: each connection is wired to a simulated unit (or to nothing but the bytes
// a test injects). Reads hand over what the unit sent in the chunk sizes the test chooses; every
// write is recorded, and reaches the unit's module port while the alternate port is on. Knobs make
// Start, Write or Read fail; writes to a unit whose connection dropped fail too. Each connection
// names a remote target of its own, unless the test gives it one that another transport names too,
// as a rescan's new transport reaches the same unit.

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "device/transport/CMidiInterface.h"
#include "sim/unit/SimUnit.h"

class FakeUnitTransport final : public CMidiInterface
{
public:
    struct Connection
    {
        sim::SimUnit* unit = nullptr;
        bool open = false;
        bool failStart = false;
        bool failWrite = false;
        bool failRead = false;
        bool altPort = false;
        int starts = 0;
        int closes = 0;
        std::vector<bool> altPortCalls;
        std::vector<std::vector<uint8_t>> writes;
        std::deque<uint8_t> pending; // bytes taken from the unit or injected, not yet read
        std::deque<int> chunks;      // sizes of the next non-empty reads; empty = whatever fits
        int reads = 0;
        std::string target;
    };

    explicit FakeUnitTransport (uint8_t transportType = 3) : type (transportType) {}

    uint16_t addConnection (sim::SimUnit* unit, std::string target = {})
    {
        static int created = 0;
        connections.emplace_back();
        connections.back().unit = unit;
        connections.back().target = target.empty() ? "fake " + std::to_string (++created) : std::move (target);
        return (uint16_t) (connections.size() - 1);
    }

    Connection& at (uint16_t connection)
    {
        return connections.at (connection);
    }

    void inject (uint16_t connection, std::vector<uint8_t> bytes)
    {
        auto& c = at (connection);
        c.pending.insert (c.pending.end(), bytes.begin(), bytes.end());
    }

    void setChunks (uint16_t connection, std::vector<int> sizes)
    {
        at (connection).chunks.assign (sizes.begin(), sizes.end());
    }

    void SetNameFilter (const char*) override {}
    void AddExclusion (const char*) override {}
    uint16_t GetNumberOfConnections() override
    {
        return (uint16_t) connections.size();
    }

    bool GetName (uint16_t, char* buffer, int size) override
    {
        if (size > 0)
            buffer[0] = 0;
        return true;
    }

    uint8_t GetType() override
    {
        return type;
    }

    bool SetAltPort (uint16_t connection, bool on) override
    {
        at (connection).altPort = on;
        at (connection).altPortCalls.push_back (on);
        return true;
    }

    bool IsOpen (uint16_t connection) override
    {
        return connection < connections.size() && at (connection).open;
    }

    bool Start (uint16_t connection) override
    {
        auto& c = at (connection);
        ++c.starts;
        c.open = ! c.failStart;
        return c.open;
    }

    bool Close (uint16_t connection) override
    {
        ++at (connection).closes;
        at (connection).open = false;
        return true;
    }

    bool Write (uint16_t connection, const uint8_t* data, int length) override
    {
        auto& c = at (connection);
        if (c.failWrite || (c.unit != nullptr && ! c.unit->isConnected()))
            return false;
        if (NothingToWrite (length))
            return true;
        c.writes.emplace_back (data, data + length);
        if (c.unit != nullptr)
            c.unit->receive (data, (size_t) length, c.altPort ? sim::Port::Module : sim::Port::Unit);
        return true;
    }

    std::string GetRemoteTarget (uint16_t connection) override
    {
        return at (connection).target;
    }

    bool Read (uint16_t connection, uint8_t* buffer, int maximum, int* received) override
    {
        auto& c = at (connection);
        *received = 0;
        ++c.reads;
        if (c.failRead)
            return false;
        if (c.unit != nullptr)
        {
            // One take per read, so a reply the unit splits arrives over two reads.
            uint8_t scratch[4096];
            const size_t n = c.unit->transmit (scratch, sizeof (scratch));
            c.pending.insert (c.pending.end(), scratch, scratch + n);
        }
        if (c.pending.empty())
            return true;
        int n = std::min<int> (maximum, (int) c.pending.size());
        if (! c.chunks.empty())
        {
            n = std::min (n, c.chunks.front());
            c.chunks.pop_front();
        }
        std::copy_n (c.pending.begin(), n, buffer);
        c.pending.erase (c.pending.begin(), c.pending.begin() + n);
        *received = n;
        return true;
    }

private:
    uint8_t type;
    std::deque<Connection> connections;
};
