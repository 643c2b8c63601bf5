#include "Platform/Updates/UpdateSignature.h"

#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <string>

namespace mirelund::platform {

namespace {

// Strict base64 with padding; nothing for anything else.
[[nodiscard]] std::optional<std::string> decodedBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0 || text.size() > 4096) return std::nullopt;
    std::string bytes(text.size() / 4 * 3, '\0');
    const auto written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                         reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (written < 0) return std::nullopt;
    std::size_t padding = 0;
    if (text.ends_with("==")) padding = 2;
    else if (text.ends_with('=')) padding = 1;
    bytes.resize(static_cast<std::size_t>(written) - padding);
    return bytes;
}

[[nodiscard]] UpdateError invalid() {
    return {UpdateError::Code::signatureInvalid,
            "The update is not signed by Mirelund's maker, or was changed after signing, so it was not installed."};
}

} // namespace

std::expected<void, UpdateError> verifyUpdateSignature(std::string_view message, std::string_view signatureBase64,
                                                       std::string_view publicKeyBase64) {
    const auto key = decodedBase64(publicKeyBase64);
    const auto signature = decodedBase64(signatureBase64);
    if (!key || key->size() != 32 || !signature || signature->size() != 64) return std::unexpected(invalid());
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->data()), key->size()),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!publicKey || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1)
        return std::unexpected(invalid());
    const auto verified = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                                           signature->size(), reinterpret_cast<const unsigned char*>(message.data()),
                                           message.size());
    if (verified != 1) return std::unexpected(invalid());
    return {};
}

} // namespace mirelund::platform
