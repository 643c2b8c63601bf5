#pragma once

#include <openssl/types.h>

#include <array>
#include <memory>
#include <string_view>

namespace mirelund::platform {

// Pure Ed25519 verification (RFC 8032) of a message handed over in pieces, so that a message of any size is
// checked in bounded memory; OpenSSL's own verifier takes the whole message at once. It accepts what OpenSSL's
// accepts, except a key of small order, with which one signature would pass for every message, and a key that
// is not canonically encoded. It handles public data only, so it is not constant time.
class Ed25519Verifier {
public:
    using PublicKey = std::array<unsigned char, 32>;
    using Signature = std::array<unsigned char, 64>;

    Ed25519Verifier(const PublicKey& publicKey, const Signature& signature);

    void update(std::string_view piece);
    // Whether the signature holds for everything passed to `update`. Ends the verifier.
    [[nodiscard]] bool finish();

private:
    PublicKey publicKey_;
    Signature signature_;
    struct FreeDigest {
        void operator()(EVP_MD_CTX* digest) const;
    };
    // SHA-512 of R, the key and the message so far; null once it could not be made.
    std::unique_ptr<EVP_MD_CTX, FreeDigest> digest_;
};

} // namespace mirelund::platform
