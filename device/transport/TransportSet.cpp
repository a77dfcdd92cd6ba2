#include "device/transport/TransportSet.h"

#include <mutex>

#include "device/transport/CMidiHal.h"
#include "device/transport/CMidiPort.h"
#include "device/unit/CMidiDevice.h"

namespace
{
std::mutex networkFactoryLock;
std::function<std::unique_ptr<CMidiInterface>()>& networkFactory()
{
    static std::function<std::unique_ptr<CMidiInterface>()> factory;
    return factory;
}

// A fresh transport with its connections, or nothing when it has none.
std::unique_ptr<CMidiInterface> withConnections (std::unique_ptr<CMidiInterface> transport)
{
    if (transport == nullptr || transport->GetNumberOfConnections() == 0)
        return nullptr;
    return transport;
}

// Driver and USB units stay listed even when they do not answer; the rows decide about them.
void bindEvery (CMidiInterface& transport, juce::OwnedArray<CMidiDevice>& units, const TransportFactories& factories)
{
    const uint16_t n = transport.GetNumberOfConnections();
    for (uint16_t i = 0; i < n; ++i)
        units.add (factories.unit().release())->Attach (&transport, i);
}
} // namespace

TransportFactories TransportFactories::standard()
{
    TransportFactories f;
    f.driver = [] (const std::vector<uint16_t>& allowed) { return std::make_unique<CMidiHal> (allowed); };
    f.usb = [] { return std::make_unique<CMidiPort>(); };
    {
        std::lock_guard<std::mutex> g (networkFactoryLock);
        f.network = networkFactory();
    }
    f.unit = [] { return std::make_unique<CMidiDevice>(); };
    return f;
}

void TransportFactories::setNetworkFactory (std::function<std::unique_ptr<CMidiInterface>()> factory)
{
    std::lock_guard<std::mutex> g (networkFactoryLock);
    networkFactory() = std::move (factory);
}

TransportSet::~TransportSet()
{
    driver.reset();
    usb.reset();
    network.reset();
}

void ScanTransports (TransportSet& set, juce::OwnedArray<CMidiDevice>& units, const std::vector<uint16_t>& allowedDeviceIds,
                     const TransportFactories& factories)
{
    // The network discovery goes first; its units are listed first and only when they answer.
    if (set.network == nullptr && factories.network)
    {
        set.network = withConnections (factories.network());
        if (set.network != nullptr)
        {
            const uint16_t n = set.network->GetNumberOfConnections();
            for (uint16_t i = 0; i < n; ++i)
            {
                auto unit = factories.unit();
                if (unit->Attach (set.network.get(), i))
                    units.add (unit.release());
            }
        }
    }

    if (set.driver == nullptr && factories.driver)
    {
        set.driver = withConnections (factories.driver (allowedDeviceIds));
        if (set.driver != nullptr)
            bindEvery (*set.driver, units, factories);
    }

    if (set.usb == nullptr && factories.usb)
    {
        set.usb = withConnections (factories.usb());
        if (set.usb != nullptr)
            bindEvery (*set.usb, units, factories);
    }
}

void ResetTransportSet (std::unique_ptr<TransportSet>& slot, std::unique_ptr<TransportSet> replacement)
{
    auto previous = std::move (slot);
    slot = std::move (replacement);
    previous.reset();
}

void DestroyTransportSet (std::unique_ptr<TransportSet>& slot) { slot.reset(); }
