/*
 * Checks Ed25519 signatures over a message held in memory or read from an open file. Both public
 * forms pass a small feeding function to one shared routine, which decodes the key and signature,
 * runs the verifier over what it is fed and asks for the verdict at the end. Each way to fail
 * gives the same `signatureInvalid` error, so callers have one case to handle.
 */
#include "Platform/Updates/UpdateSignature.h"

#include "Platform/Updates/Ed25519Verifier.h"

#include <openssl/evp.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>

namespace mirelund::platform {

namespace {

constexpr std::size_t kSignatureReadBlock = 1 << 16;

// Strict base64 with padding; nothing for anything else.
[[nodiscard]] std::optional<std::string> decodedBase64(std::string_view text) {
    // Whole groups of four are required, and the upper bound keeps the length well within the int
    // that OpenSSL takes.
    if (text.empty() || text.size() % 4 != 0 || text.size() > 4096) return std::nullopt;
    std::string bytes(text.size() / 4 * 3, '\0');
    const auto written =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (written < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as decoded zero bytes, so they are cut off here. A 64-byte
    // signature is 88 characters, decodes to 66 bytes and loses 2 for its "=="; a 32-byte key goes
    // from 44 characters to 33 bytes, then 32.
    std::size_t padding = 0;
    if (text.ends_with("==")) padding = 2;
    else if (text.ends_with('=')) padding = 1;
    bytes.resize(static_cast<std::size_t>(written) - padding);
    return bytes;
}

// A value of any other length is refused, never cut or filled up, so the copy sets every byte of
// the array.
template <std::size_t size>
[[nodiscard]] std::optional<std::array<unsigned char, size>> decodedBytes(std::string_view base64) {
    const auto bytes = decodedBase64(base64);
    if (!bytes || bytes->size() != size) return std::nullopt;
    std::array<unsigned char, size> fixed;
    std::copy(bytes->begin(), bytes->end(), fixed.begin());
    return fixed;
}

[[nodiscard]] UpdateError invalid() {
    return {UpdateError::Code::signatureInvalid,
            "The update is not signed by Mirelund's maker, or was changed after signing, so it was not installed."};
}

// Both forms in one: `feed` hands the message to the verifier and says whether all of it could be read.
[[nodiscard]] std::expected<void, UpdateError> verifiedWith(std::string_view signatureBase64,
                                                            std::string_view publicKeyBase64,
                                                            const std::function<bool(Ed25519Verifier&)>& feed) {
    const auto key = decodedBytes<32>(publicKeyBase64);
    const auto signature = decodedBytes<64>(signatureBase64);
    if (!key || !signature) return std::unexpected(invalid());
    Ed25519Verifier verifier(*key, *signature);
    const bool read = feed(verifier);
    // Both must hold: after a read error the verifier has seen only part of the message, so its
    // verdict alone does not count.
    if (!verifier.finish() || !read) return std::unexpected(invalid());
    return {};
}

} // namespace

std::expected<void, UpdateError> verifyUpdateSignature(std::string_view message, std::string_view signatureBase64,
                                                       std::string_view publicKeyBase64) {
    return verifiedWith(signatureBase64, publicKeyBase64, [&](Ed25519Verifier& verifier) {
        verifier.update(message);
        return true;
    });
}

std::expected<void, UpdateError> verifyUpdateSignature(int descriptor, std::uint64_t offset,
                                                       std::string_view signatureBase64,
                                                       std::string_view publicKeyBase64) {
    return verifiedWith(signatureBase64, publicKeyBase64, [&](Ed25519Verifier& verifier) {
        std::string block(kSignatureReadBlock, '\0');
        // `at` moves only after a block was handed over, so an interrupted read repeats the same
        // position and no byte is skipped or fed twice. A read of zero bytes is the end of the
        // file and the only way to succeed.
        for (auto at = static_cast<off_t>(offset);;) {
            const auto read = ::pread(descriptor, block.data(), block.size(), at);
            if (read < 0 && errno == EINTR) continue;
            if (read < 0) return false;
            if (read == 0) return true;
            verifier.update(std::string_view(block.data(), static_cast<std::size_t>(read)));
            at += read;
        }
    });
}

} // namespace mirelund::platform
