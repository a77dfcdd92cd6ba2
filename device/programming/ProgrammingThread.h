#pragma once

// Placeholder until the programming thread lands: the main component reads the row it works on.

struct DeviceRecord;

class ProgrammingThread
{
public:
    virtual ~ProgrammingThread() = default;

    DeviceRecord* m_pDevice = nullptr;
};
