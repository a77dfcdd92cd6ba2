#pragma once

// The transports of the last remote-unit scan and the scan itself. A set holds one slot per kind
// (driver MIDI, USB MIDI, network) and destroys them in that order. ScanTransports fills the empty
// slots through the factories, asks each new transport for its connections, and binds one unit per
// connection: network units only when they answer, driver and USB units always. Units keep a
// pointer to their transport, so the caller destroys its units before the set.

#include <functional>
#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

#include "device/transport/CMidiInterface.h"

class CMidiDevice;

// How ScanTransports makes each kind of transport; a factory may return nullptr (nothing of that
// kind on this machine). Tests script them.
struct TransportFactories
{
    std::function<std::unique_ptr<CMidiInterface> (const std::vector<uint16_t>& allowedDeviceIds)> driver;
    std::function<std::unique_ptr<CMidiInterface>()> usb;
    std::function<std::unique_ptr<CMidiInterface>()> network;
    std::function<std::unique_ptr<CMidiDevice>()> unit;

    // CMidiHal over the card driver, CMidiPort over the system's MIDI ports, plain units, and the
    // network slot's factory as set with setNetworkFactory (none until then).
    static TransportFactories standard();
    // The network transport every later standard() set uses.
    static void setNetworkFactory (std::function<std::unique_ptr<CMidiInterface>()> factory);
};

class TransportSet
{
public:
    TransportSet() = default;
    ~TransportSet();

    TransportSet (const TransportSet&) = delete;
    TransportSet& operator= (const TransportSet&) = delete;

    std::unique_ptr<CMidiInterface> driver;
    std::unique_ptr<CMidiInterface> usb;
    std::unique_ptr<CMidiInterface> network;
};

void ScanTransports (TransportSet& set, juce::OwnedArray<CMidiDevice>& units, const std::vector<uint16_t>& allowedDeviceIds,
                     const TransportFactories& factories = TransportFactories::standard());
void ResetTransportSet (std::unique_ptr<TransportSet>& slot, std::unique_ptr<TransportSet> replacement);
void DestroyTransportSet (std::unique_ptr<TransportSet>& slot);
