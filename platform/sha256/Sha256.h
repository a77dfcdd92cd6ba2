#pragma once

// SHA-256 through the system's crypto library (OpenSSL's EVP interface), which uses the CPU's SHA
// instructions: the images on disk are hashed at start on the main thread, so speed matters.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include <juce_core/juce_core.h>

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest sha256Of (const void* data, size_t size);

// Empty when the file cannot be opened or read to its end.
std::optional<Sha256Digest> readFileSha256 (const juce::File& file);
