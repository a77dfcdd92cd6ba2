// MainComponent::scanForRemoteDevices: a fresh transport set, the units it finds, and their rows.

#include "app/MainComponent.h"
#include "app/rows/RemoteUnitRows.h"
#include "device/ProcessGlobals.h"
#include "device/transport/TransportSet.h"

void MainComponent::scanForRemoteDevices()
{
    logIfOpen ("scanForRemoteDevices");
    ResetTransportSet (transportSet, std::make_unique<TransportSet>());
    ScanTransports (*transportSet, remoteUnits, remoteScanDeviceIds (allowVantoTbRemoteScan));
    buildRemoteDeviceRows();
}
