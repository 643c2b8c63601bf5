/*
 * Checks the updater's Ed25519 verification against OpenSSL's, on published vectors, random
 * messages and deliberately bad signatures and keys. The tests keep keys and signatures as raw
 * bytes, which OpenSSL takes directly; they become base64 only on the way into the updater. One
 * helper runs both the in-memory and the file form and records a failure if they differ, so a test
 * needs just one answer from it. The last test covers keys on which the updater is stricter than
 * OpenSSL.
 */
#include "Platform/Runtime/UniqueFd.h"
#include "Platform/Updates/UpdateSignature.h"

#include "UpdateFixtures.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <sys/mman.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace mirelund::platform {
namespace {

// Takes two digits a byte: "af82" gives 0xaf and 0x82. Writing the bound as `at + 1 < size` keeps
// an empty text, such as the message of test 1, from wrapping below zero; a last odd digit is
// dropped.
[[nodiscard]] std::string hexBytes(const std::string& hex) {
    std::string bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16)));
    return bytes;
}

[[nodiscard]] std::string base64Text(std::string_view bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const auto written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

// Undoes base64Text. EVP_DecodeBlock turns padding into zero bytes, so these are cut off: a
// signature's 88 characters give 66 bytes less 2, a key's 44 give 33 less 1.
[[nodiscard]] std::string rawBytes(const std::string& base64) {
    std::string bytes(base64.size() / 4 * 3, '\0');
    EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                    reinterpret_cast<const unsigned char*>(base64.data()), static_cast<int>(base64.size()));
    bytes.resize(bytes.size() - (base64.ends_with("==") ? 2 : base64.ends_with('=') ? 1 : 0));
    return bytes;
}

// OpenSSL's one-shot verification, which the streaming one must agree with.
[[nodiscard]] bool opensslAccepts(std::string_view message, const std::string& signature, const std::string& key) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                    key.size()),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!publicKey || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// What both forms answer, the message in memory and the same message read from a file past a header; they must
// agree.
[[nodiscard]] bool streamedAccepts(std::string_view message, const std::string& signature, const std::string& key) {
    const auto inMemory = verifyUpdateSignature(message, base64Text(signature), base64Text(key));
    const UniqueFd file(::memfd_create("signed", MFD_CLOEXEC));
    const std::string contents = "header\n" + std::string(message);
    EXPECT_EQ(::write(file.get(), contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
    // The header is 7 bytes long with its newline, so the message starts at offset 7. The write
    // left the descriptor's position at the end, so the message is found only through that offset.
    const auto fromFile = verifyUpdateSignature(file.get(), 7, base64Text(signature), base64Text(key));
    EXPECT_EQ(inMemory.has_value(), fromFile.has_value());
    if (!inMemory) { EXPECT_EQ(inMemory.error().code, UpdateError::Code::signatureInvalid); }
    return inMemory.has_value();
}

[[nodiscard]] std::string randomBytes(std::size_t size) {
    std::string bytes(size, '\0');
    if (size > 0) { EXPECT_EQ(RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(size)), 1); }
    return bytes;
}

// The last three fields are hex: a 32-byte public key, the message, which may be empty, and the
// 64-byte signature.
struct Vector {
    const char* name;
    const char* key;
    const char* message;
    const char* signature;
};

// RFC 8032, section 7.1, tests 1 to 3.
constexpr Vector kRfcVectors[] = {
    {"test 1", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe246"
     "55141438e7a100b"},
    {"test 2", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb"
     "00d291612bb0c00"},
    {"test 3", "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc"
     "027beceea1ec40a"},
};

TEST(UpdateSignature, AcceptsThePublishedTestVectors) {
    for (const auto& vector : kRfcVectors) {
        SCOPED_TRACE(vector.name);
        const auto key = hexBytes(vector.key);
        const auto message = hexBytes(vector.message);
        const auto signature = hexBytes(vector.signature);
        // OpenSSL goes first to show that the vector was copied correctly, so a failure of the
        // next line alone points at the updater.
        EXPECT_TRUE(opensslAccepts(message, signature, key));
        EXPECT_TRUE(streamedAccepts(message, signature, key));
    }
}

// Random keys and messages, the lengths around the block the file is read in: what OpenSSL accepts passes, and
// any change to the message, the signature or the key fails, as it fails OpenSSL.
TEST(UpdateSignature, AgreesWithOpenSslOnHonestAndChangedSignatures) {
    // One byte below, at and above 65536, then 3 * 65536 + 7 = 196615 bytes, which makes three
    // full blocks and a short one.
    for (const std::size_t size : {0, 1, 65535, 65536, 65537, 3 * 65536 + 7}) {
        SCOPED_TRACE(size);
        const testing::SigningKey maker, stranger;
        const auto message = randomBytes(size);
        const auto signature = rawBytes(maker.sign(message));
        const auto key = rawBytes(maker.publicKeyBase64());
        const auto flipped = [](std::string bytes, std::size_t at) {
            bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
            return bytes;
        };
        struct Case {
            const char* name;
            std::string message, signature, key;
            bool accepted;
        };
        // A signature is R in bytes 0 to 31 and S in 32 to 63, so index 3 changes R and 40 changes
        // S.
        std::vector<Case> cases{
            {"honest", message, signature, key, true},
            {"R changed", message, flipped(signature, 3), key, false},
            {"S changed", message, flipped(signature, 40), key, false},
            {"another key", message, signature, rawBytes(stranger.publicKeyBase64()), false},
        };
        // An empty message has no byte to change; for length 1 the index is 0.
        if (size > 0) cases.push_back({"message changed", flipped(message, size / 2), signature, key, false});
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(opensslAccepts(c.message, c.signature, c.key), c.accepted);
            EXPECT_EQ(streamedAccepts(c.message, c.signature, c.key), c.accepted);
        }
    }
}

// S + L is the same scalar as S, and OpenSSL refuses it as well: a signature has one form only.
TEST(UpdateSignature, RefusesAnSAtOrPastTheGroupOrder) {
    const testing::SigningKey maker;
    const std::string message = "the update";
    auto signature = rawBytes(maker.sign(message));
    const auto order = hexBytes("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    // Adds L to S byte by byte, lowest first, as both are little-endian. If the lowest byte of S
    // is 0x20, 0x20 + 0xed = 0x10d, so 0x0d is stored and 1 carried.
    unsigned carry = 0;
    for (std::size_t at = 0; at < 32; ++at) {
        const unsigned sum =
            static_cast<unsigned char>(signature[32 + at]) + static_cast<unsigned char>(order[at]) + carry;
        signature[32 + at] = static_cast<char>(sum & 0xff);
        carry = sum >> 8;
    }
    // S is below L and L below 2^253, so the sum stays below 2^254 and fits in 32 bytes.
    ASSERT_EQ(carry, 0u);
    const auto key = rawBytes(maker.publicKeyBase64());
    // L times the base point is the neutral point, so the curve equation still holds; only the
    // range check on S can refuse this.
    EXPECT_FALSE(opensslAccepts(message, signature, key));
    EXPECT_FALSE(streamedAccepts(message, signature, key));
}

// Points that are not on the curve, and keys of small order. With the neutral point as the key, R the neutral
// point and S = 0 fit every message, and OpenSSL takes them; the updater does not.
TEST(UpdateSignature, RefusesPointsOffTheCurveAndKeysOfSmallOrder) {
    const auto neutral = hexBytes("0100000000000000000000000000000000000000000000000000000000000000");
    const auto offCurve = hexBytes("0200000000000000000000000000000000000000000000000000000000000000");
    // The check is S * B = R + h * A, with B the base point, A the key and h a hash over R, A and
    // the message. With S = 0 and both R and A neutral, both sides are neutral whatever h is.
    const std::string zeroS(32, '\0');
    const testing::SigningKey maker;
    const std::string message = "the update";
    const auto honest = rawBytes(maker.sign(message));
    // The first two cases put a bad point into otherwise honest input; the others pair a
    // small-order key with the made-up signature.
    const std::tuple<const char*, std::string, std::string> cases[] = {
        {"R off the curve", offCurve + honest.substr(32), rawBytes(maker.publicKeyBase64())},
        {"key off the curve", honest, offCurve},
        {"key of order 1", neutral + zeroS, neutral},
        {"key of order 2", neutral + zeroS,
         hexBytes("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")},
        {"key of order 4", neutral + zeroS, std::string(32, '\0')},
        {"key of order 8", neutral + zeroS,
         hexBytes("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a")},
    };
    for (const auto& [name, signature, key] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(streamedAccepts(message, signature, key));
    }
    // Only the key of order 1 is tried on OpenSSL: for the others, whether the equation holds
    // depends on h and so on the message.
    EXPECT_TRUE(opensslAccepts(message, neutral + zeroS, neutral)) << "the forgery the small-order check stops";
}

} // namespace
} // namespace mirelund::platform
