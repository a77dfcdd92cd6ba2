/*
 * Declares how the program speaks to the mixer control device. It gives the request codes, the
 * adapter and MIDI limits, the driver control numbers, the bit fields of the programming status
 * and the four records sent with the requests. CMixerAPI fills these records and passes them to
 * DeviceIoControl. The asserts at the end hold each record to the size and offsets the driver
 * reads.
 */
#pragma once

// Request codes, records and control numbers of the card driver's mixer control device. The byte
// layouts are fixed by the driver: little-endian, exact sizes checked below.

#include <cstddef>
#include <cstdint>

#include "platform/driver/DeviceIoControl.h"

constexpr DWORD FILE_DEVICE_TDMIXER = 0x1D;

// Each code combines the device type, a function number, buffered transfer and the access the
// caller needs.
constexpr DWORD IOCTL_MIXER_GET_CONTROL = CTL_CODE (FILE_DEVICE_TDMIXER, 0x310, METHOD_BUFFERED, FILE_READ_ACCESS);
constexpr DWORD IOCTL_MIXER_SET_CONTROL = CTL_CODE (FILE_DEVICE_TDMIXER, 0x311, METHOD_BUFFERED, FILE_WRITE_ACCESS);
constexpr DWORD IOCTL_MIXER_GET_ADAPTER_INFO = CTL_CODE (FILE_DEVICE_TDMIXER, 0x3F3, METHOD_BUFFERED, FILE_WRITE_ACCESS);
constexpr DWORD IOCTL_MIXER_MIDI_OPEN = CTL_CODE (FILE_DEVICE_TDMIXER, 0x320, METHOD_BUFFERED, FILE_READ_ACCESS);
constexpr DWORD IOCTL_MIXER_MIDI_CLOSE = CTL_CODE (FILE_DEVICE_TDMIXER, 0x321, METHOD_BUFFERED, FILE_READ_ACCESS);
constexpr DWORD IOCTL_MIXER_MIDI_READ = CTL_CODE (FILE_DEVICE_TDMIXER, 0x322, METHOD_BUFFERED, FILE_READ_ACCESS);
constexpr DWORD IOCTL_MIXER_MIDI_WRITE = CTL_CODE (FILE_DEVICE_TDMIXER, 0x323, METHOD_BUFFERED, FILE_WRITE_ACCESS);
constexpr DWORD IOCTL_MIXER_PROGRAM_START = CTL_CODE (FILE_DEVICE_TDMIXER, 0x3F6, METHOD_BUFFERED, FILE_WRITE_ACCESS);
constexpr DWORD IOCTL_MIXER_PROGRAM_END = CTL_CODE (FILE_DEVICE_TDMIXER, 0x3F7, METHOD_BUFFERED, FILE_WRITE_ACCESS);

// Ties the start code to DRIVER_IO_PROGRAM_START_CODE from the driver I/O header, so the build
// stops if either changes alone.
static_assert (IOCTL_MIXER_PROGRAM_START == DRIVER_IO_PROGRAM_START_CODE, "the stand-in sends the image after this request");

// Matches the eight names TDMixer0 to TDMixer7 and sizes CMixerAPI's per-adapter arrays.
constexpr int MIXER_MAX_ADAPTERS = 8;
constexpr uint32_t MIDI_TRANSFER_CAPACITY = 2048;

// Driver controls (32-bit values, channel 0 unless noted).
constexpr uint16_t MIXER_CONTROL_TALUN_BANK = 13;     // channel = byte number, value = the byte
// Command 3 with data 0x1234 gives the value 0x03001234; only the low four bits of the command are
// kept.
constexpr uint16_t MIXER_CONTROL_TALUN_COMMAND = 158; // (command & 0xF) << 24 | 16-bit data
constexpr uint16_t MISTAT = 218;                      // PCIe programming status
constexpr uint16_t MISCTL = 239;                      // PCIe programming control
constexpr uint16_t MIXER_CONTROL_PCB_REVISION = 241;
constexpr uint16_t MIXER_CONTROL_FIRMWARE_VERSION = 242;
constexpr uint16_t MIXER_CONTROL_FIRMWARE_DATE = 243;
constexpr uint16_t MIXER_CONTROL_SERIAL_NUMBER = 244;
constexpr uint16_t MIXER_CONTROL_DRIVER_VERSION = 246;
constexpr uint16_t MIXER_CONTROL_DRIVER_DATE = 247;

constexpr uint32_t PGM_ABORT = 16;

// MISTAT fields.
constexpr uint32_t MISTAT_STATE_SHIFT = 8; // bits 8-9
// A MISTAT value of 0x0E00 reads as state (0x0E00 >> 8) & 3 = 2 and progress (0x0E00 >> 10) & 7 =
// 3, with neither the failure bit nor the PROM2 bit set.
constexpr uint32_t MISTAT_STATE_MASK = 0x3;
constexpr uint32_t MISTAT_PROGRESS_SHIFT = 10; // bits 10-12, 0-7
constexpr uint32_t MISTAT_PROGRESS_MASK = 0x7;
constexpr uint32_t MISTAT_FAILURE = 1u << 13;
constexpr uint32_t MISTAT_PROM2_SELECTED = 1u << 14;

// For IOCTL_MIXER_GET_CONTROL one record serves as both input and output, and the driver fills in
// dwValue in place.
struct MixerControlRequest
{
    uint16_t wAdapter;
    uint16_t wConst30; // always 0x0030
    uint16_t wConst33; // always 0x0033
    uint16_t wControl;
    uint16_t wChannel;
    uint16_t wReserved;
    uint32_t dwValueSize; // 4
    uint32_t dwValue;
};

struct AdapterInfoRequest
{
    uint32_t dwAdapter;
    uint16_t wDeviceId; // out; 0 = no card
    uint8_t abReserved[10];
};

// 8 header bytes plus the 2048-byte data field make the 2056 bytes asserted below.
struct MidiTransferRequest
{
    uint32_t dwAdapter;
    uint32_t dwCount; // write: bytes sent; read: capacity in, bytes delivered out
    uint8_t abData[MIDI_TRANSFER_CAPACITY];
};

// The zero arrays spell out the padding, so the 64-bit address lands at offset 8 and the record is
// 40 bytes.
struct ProgramRequest
{
    uint32_t dwAdapter;
    uint8_t bPromChoice; // 0 PROM1, 1 PROM2, 2 both
    uint8_t abZero1[3];
    uint64_t qwImageAddress;
    uint32_t dwImageSize;
    uint8_t abZero2[20];
};

// Any change of packing or field type that moves a field stops the build here instead of reaching
// the driver.
static_assert (sizeof (MixerControlRequest) == 20 && offsetof (MixerControlRequest, wControl) == 6 &&
                   offsetof (MixerControlRequest, wChannel) == 8 && offsetof (MixerControlRequest, dwValueSize) == 12 &&
                   offsetof (MixerControlRequest, dwValue) == 16,
               "driver layout");
static_assert (sizeof (AdapterInfoRequest) == 16 && offsetof (AdapterInfoRequest, wDeviceId) == 4, "driver layout");
static_assert (sizeof (MidiTransferRequest) == 2056 && offsetof (MidiTransferRequest, abData) == 8, "driver layout");
static_assert (sizeof (ProgramRequest) == 40 && offsetof (ProgramRequest, bPromChoice) == 4 &&
                   offsetof (ProgramRequest, qwImageAddress) == 8 && offsetof (ProgramRequest, dwImageSize) == 16,
               "driver layout");
