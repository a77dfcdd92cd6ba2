/*
 * Computes SHA-256 digests through OpenSSL's EVP interface, either of a buffer in memory or of a
 * whole file read in 1 MiB chunks. Both share one helper that creates and initialises a context
 * and one that finalises it into the 32-byte array. The context is owned by a unique_ptr whose
 * deleter frees it on every return path. The in-memory form reports failure as a zeroed digest,
 * the file form as an empty optional.
 */
#include "platform/sha256/Sha256.h"

#include <memory>

#include <openssl/evp.h>

namespace
{
struct ContextDeleter
{
    void operator() (EVP_MD_CTX* context) const
    {
        EVP_MD_CTX_free (context);
    }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

// Gives a null context when allocation or initialisation fails, so callers need test only for
// null.
Context startDigest()
{
    Context context (EVP_MD_CTX_new());
    if (context != nullptr && EVP_DigestInit_ex (context.get(), EVP_sha256(), nullptr) != 1)
        context.reset();
    return context;
}

bool finishDigest (EVP_MD_CTX* context, Sha256Digest& digest)
{
    unsigned int length = 0;
    // Success needs both the call's result and a written length of exactly 32 bytes, the array's
    // size.
    return EVP_DigestFinal_ex (context, digest.data(), &length) == 1 && length == digest.size();
}
} // namespace

Sha256Digest sha256Of (const void* data, size_t size)
{
    Sha256Digest digest{};
    auto context = startDigest();
    // Any failing stage, a null context included, replaces whatever was written with a zeroed
    // digest.
    if (context == nullptr || EVP_DigestUpdate (context.get(), data, size) != 1 || ! finishDigest (context.get(), digest))
        digest = {};
    return digest;
}

std::optional<Sha256Digest> readFileSha256 (const juce::File& file)
{
    juce::FileInputStream input (file);
    auto context = startDigest();
    if (! input.openedOk() || context == nullptr)
        return std::nullopt;

    // A 1 MiB buffer on the heap; each read fills at most this much.
    std::vector<char> buffer (1 << 20);
    for (;;)
    {
        // A negative count is an error and zero is the end of the stream; between them, each chunk
        // goes into the digest as it is read.
        const auto got = input.read (buffer.data(), static_cast<int> (buffer.size()));
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        if (EVP_DigestUpdate (context.get(), buffer.data(), static_cast<size_t> (got)) != 1)
            return std::nullopt;
    }
    if (input.getPosition() != input.getTotalLength())
        return std::nullopt; // a read error ends the stream early

    Sha256Digest digest{};
    if (! finishDigest (context.get(), digest))
        return std::nullopt;
    return digest;
}
