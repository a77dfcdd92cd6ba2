#pragma once

// The three calls through which the program reaches the card driver, with their original names and
// sizes. "\\.\TDMixer<n>" is the Unix stream socket $TYVO_DRIVER_DIR/TDMixer<n> (default /run/tyvo);
// each DeviceIoControl is one request and one answer on it:
//   request: uint32 code, uint32 input length, uint32 output length, then the input bytes
//            (for IOCTL_MIXER_PROGRAM_START also the image the record points to, since the driver
//            side runs in another process and cannot read our memory);
//   answer:  uint32 success (0 or 1), uint32 output length, then the output bytes.
// All integers little-endian. Calls on one handle are serialised, so two threads may share it.
// Every request is bounded: without a whole answer within the answer limit it fails, and the handle
// is dead from then on (a late answer would put the stream out of step).

#include <cstdint>

#include "platform/WinTypes.h"

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x00000001u;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002u;
constexpr DWORD OPEN_EXISTING = 3u;

constexpr DWORD FILE_ANY_ACCESS = 0;
constexpr DWORD FILE_READ_ACCESS = 1;
constexpr DWORD FILE_WRITE_ACCESS = 2;
constexpr DWORD METHOD_BUFFERED = 0;

constexpr DWORD CTL_CODE (DWORD deviceType, DWORD function, DWORD method, DWORD access)
{
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}

// The program start request: the stand-in follows its record with the image it points to.
constexpr DWORD DRIVER_IO_PROGRAM_START_CODE = 0x1D8FD8u;

// Only "\\.\TDMixer<n>" names are known; anything else, or a socket nobody serves, gives
// INVALID_HANDLE_VALUE. The access, share, security, disposition, flag and template arguments are
// accepted for the callers' sake and not used.
HANDLE CreateFileW (LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, void* securityAttributes, DWORD creationDisposition,
                    DWORD flagsAndAttributes, HANDLE templateFile);

// Synchronous only: overlapped must be nullptr. Returns nonzero when the driver reported success.
// bytesReturned (optional) receives the number of output bytes copied into outBuffer.
BOOL DeviceIoControl (HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer, DWORD outBufferSize,
                      LPDWORD bytesReturned, void* overlapped);

BOOL CloseHandle (HANDLE handle);

// The answer limit of every request, 3000 ms unless a test shortens it.
void SetDriverAnswerLimit (DWORD milliseconds);
DWORD GetDriverAnswerLimit();
