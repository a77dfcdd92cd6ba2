#pragma once

// The basic Windows types and limits shared by every stand-in, so that code written against them
// reads as it would on its original platform.

#include <cstdint>

using DWORD = uint32_t;
using BOOL = int;
using LONG = int32_t;
using UINT = unsigned int;
using UINT_PTR = uintptr_t;
using BYTE = uint8_t;
using HANDLE = void*;
using LPVOID = void*;
using PVOID = void*;
using LPDWORD = DWORD*;
using LPBYTE = BYTE*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPCWSTR = const wchar_t*;

#ifndef INVALID_HANDLE_VALUE
#define INVALID_HANDLE_VALUE ((HANDLE) (intptr_t) -1)
#endif

constexpr int MAX_PATH = 260;
