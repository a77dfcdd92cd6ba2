// Members of MainComponent whose work has not been built yet. Each does nothing and reports nothing;
// a stub leaves this file when its real definition lands.

#include "app/MainComponent.h"

void MainComponent::startPCIeUpdate (DeviceRecord*) {}
void MainComponent::startRemoteUpdate (DeviceRecord*) {}
void MainComponent::UpdateOLStatus (DeviceRecord*) {}
void MainComponent::UpdateTalunStatus (DeviceRecord*) {}
void MainComponent::UpdatePCIeStatus (DeviceRecord*) {}
