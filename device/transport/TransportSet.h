#pragma once

// Placeholder until the transport set lands; the main component owns the set of the last scan.

class TransportSet
{
public:
    virtual ~TransportSet() = default;
};
