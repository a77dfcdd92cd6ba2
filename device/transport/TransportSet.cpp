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

// Fills an empty slot with a fresh transport that has connections, and binds one unit per
// connection: every unit, or with onlyAnswering only the units that answer.
void fillSlot (std::unique_ptr<CMidiInterface>& slot, std::unique_ptr<CMidiInterface> transport, bool onlyAnswering,
               juce::OwnedArray<CMidiDevice>& units, const TransportFactories& factories)
{
    if (transport == nullptr || transport->GetNumberOfConnections() == 0)
        return;
    slot = std::move (transport);
    const uint16_t n = slot->GetNumberOfConnections();
    for (uint16_t i = 0; i < n; ++i)
    {
        auto unit = factories.unit();
        if (unit->Attach (slot.get(), i) || ! onlyAnswering)
            units.add (unit.release());
    }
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
    // Driver and USB units stay listed even when they do not answer; the rows decide about them.
    if (set.network == nullptr && factories.network)
        fillSlot (set.network, factories.network(), true, units, factories);
    if (set.driver == nullptr && factories.driver)
        fillSlot (set.driver, factories.driver (allowedDeviceIds), false, units, factories);
    if (set.usb == nullptr && factories.usb)
        fillSlot (set.usb, factories.usb(), false, units, factories);
}

void ResetTransportSet (std::unique_ptr<TransportSet>& slot, std::unique_ptr<TransportSet> replacement)
{
    auto previous = std::move (slot);
    slot = std::move (replacement);
    previous.reset();
}

void DestroyTransportSet (std::unique_ptr<TransportSet>& slot)
{
    slot.reset();
}
