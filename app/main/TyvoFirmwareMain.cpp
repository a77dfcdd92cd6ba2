/*
 * Creates and runs TyvoFirmwareApplication through the framework's start-up macro.
 */
#include "app/TyvoFirmwareApplication.h"

START_JUCE_APPLICATION (TyvoFirmwareApplication)
