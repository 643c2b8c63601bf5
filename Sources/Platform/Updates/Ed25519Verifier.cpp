#include "Platform/Updates/Ed25519Verifier.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <new>
#include <optional>

namespace mirelund::platform {

namespace {

struct FreeNumber {
    void operator()(BIGNUM* number) const { BN_free(number); }
};
using Number = std::unique_ptr<BIGNUM, FreeNumber>;

// BIGNUM calls fail only when memory runs out, which `finish` answers as a refusal.
BIGNUM* madeNumber(BIGNUM* number) {
    if (!number) throw std::bad_alloc();
    return number;
}
void requireDone(int done) {
    if (!done) throw std::bad_alloc();
}

[[nodiscard]] Number littleEndianNumber(const unsigned char* bytes, int size) {
    return Number(madeNumber(BN_lebin2bn(bytes, size, nullptr)));
}
[[nodiscard]] Number wordNumber(BN_ULONG word) {
    Number number(madeNumber(BN_new()));
    requireDone(BN_set_word(number.get(), word));
    return number;
}

// A point in extended coordinates: x = X/Z, y = Y/Z, xy = T/Z.
struct EdwardsPoint {
    Number x, y, z, t;
};

// The twisted Edwards curve -x² + y² = 1 + d·x²·y² over the integers modulo p = 2^255 - 19, its base point B
// and the prime order L of the group B generates.
class Edwards25519 {
public:
    Edwards25519() : context_(BN_CTX_new(), &BN_CTX_free) {
        if (!context_) throw std::bad_alloc();
        requireDone(BN_set_bit(p_.get(), 255) && BN_sub_word(p_.get(), 19));
        BIGNUM* order = nullptr;
        requireDone(BN_hex2bn(&order, "1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ed"));
        order_.reset(order);
        d_ = product(difference(wordNumber(0).get(), wordNumber(121665).get()).get(),
                     inverse(wordNumber(121666).get()).get());
        twiceD_ = sum(d_.get(), d_.get());
        // y = 4/5, x even.
        auto baseY = product(wordNumber(4).get(), inverse(wordNumber(5).get()).get());
        base_ = *pointWithY(std::move(baseY), false);
    }

    [[nodiscard]] const BIGNUM* order() const { return order_.get(); }
    [[nodiscard]] const EdwardsPoint& base() const { return base_; }

    // The point `bytes` encode, when they are a canonical encoding of one.
    [[nodiscard]] std::optional<EdwardsPoint> decoded(const unsigned char* bytes) const {
        unsigned char yBytes[32];
        std::copy_n(bytes, 32, yBytes);
        const bool xOdd = (yBytes[31] & 0x80) != 0;
        yBytes[31] &= 0x7f;
        auto y = littleEndianNumber(yBytes, 32);
        if (BN_cmp(y.get(), p_.get()) >= 0) return std::nullopt;
        return pointWithY(std::move(y), xOdd);
    }

    [[nodiscard]] Ed25519Verifier::PublicKey encoded(const EdwardsPoint& point) const {
        const auto zInverse = inverse(point.z.get());
        const auto x = product(point.x.get(), zInverse.get());
        const auto y = product(point.y.get(), zInverse.get());
        Ed25519Verifier::PublicKey bytes{};
        requireDone(BN_bn2lebinpad(y.get(), bytes.data(), static_cast<int>(bytes.size())) == 32);
        if (BN_is_odd(x.get())) bytes[31] |= 0x80;
        return bytes;
    }

    // The unified addition of Hisil, Wong, Carter and Dawson for a = -1; complete on this curve, so it doubles too.
    [[nodiscard]] EdwardsPoint added(const EdwardsPoint& a, const EdwardsPoint& b) const {
        const auto aa = product(difference(a.y.get(), a.x.get()).get(), difference(b.y.get(), b.x.get()).get());
        const auto bb = product(sum(a.y.get(), a.x.get()).get(), sum(b.y.get(), b.x.get()).get());
        const auto cc = product(product(a.t.get(), twiceD_.get()).get(), b.t.get());
        const auto zz = product(a.z.get(), b.z.get());
        const auto dd = sum(zz.get(), zz.get());
        const auto e = difference(bb.get(), aa.get());
        const auto f = difference(dd.get(), cc.get());
        const auto g = sum(dd.get(), cc.get());
        const auto h = sum(bb.get(), aa.get());
        return {product(e.get(), f.get()), product(g.get(), h.get()), product(f.get(), g.get()),
                product(e.get(), h.get())};
    }

    [[nodiscard]] EdwardsPoint negated(const EdwardsPoint& point) const {
        const auto zero = wordNumber(0);
        return {difference(zero.get(), point.x.get()), copied(point.y), copied(point.z),
                difference(zero.get(), point.t.get())};
    }

    [[nodiscard]] EdwardsPoint multiple(const EdwardsPoint& point, const BIGNUM* scalar) const {
        EdwardsPoint result{wordNumber(0), wordNumber(1), wordNumber(1), wordNumber(0)};
        for (int bit = BN_num_bits(scalar) - 1; bit >= 0; --bit) {
            result = added(result, result);
            if (BN_is_bit_set(scalar, bit)) result = added(result, point);
        }
        return result;
    }

    // Whether [8]P is the neutral point: P lies in the small subgroup, where one signature fits every message.
    [[nodiscard]] bool hasSmallOrder(const EdwardsPoint& point) const {
        const auto eightfold = multiple(point, wordNumber(8).get());
        return BN_is_zero(eightfold.x.get()) && BN_cmp(eightfold.y.get(), eightfold.z.get()) == 0;
    }

    [[nodiscard]] Number reducedModOrder(const BIGNUM* number) const {
        Number reduced(madeNumber(BN_new()));
        requireDone(BN_nnmod(reduced.get(), number, order_.get(), context_.get()));
        return reduced;
    }

private:
    // The point with `y` whose x is odd as asked, when the curve has one; a point with x = 0 has no odd form.
    [[nodiscard]] std::optional<EdwardsPoint> pointWithY(Number y, bool xOdd) const {
        const auto yy = product(y.get(), y.get());
        const auto one = wordNumber(1);
        // x² = (y² - 1) / (d·y² + 1); the divisor is never zero, as -1/d is not a square.
        const auto xx = product(difference(yy.get(), one.get()).get(),
                                inverse(sum(product(d_.get(), yy.get()).get(), one.get()).get()).get());
        ERR_set_mark();
        Number x(BN_mod_sqrt(nullptr, xx.get(), p_.get(), context_.get()));
        ERR_pop_to_mark();
        if (!x || BN_cmp(product(x.get(), x.get()).get(), xx.get()) != 0) return std::nullopt;
        if (BN_is_zero(x.get()) && xOdd) return std::nullopt;
        if ((BN_is_odd(x.get()) != 0) != xOdd) x = difference(p_.get(), x.get());
        auto t = product(x.get(), y.get());
        return EdwardsPoint{std::move(x), std::move(y), wordNumber(1), std::move(t)};
    }

    [[nodiscard]] Number product(const BIGNUM* a, const BIGNUM* b) const {
        Number result(madeNumber(BN_new()));
        requireDone(BN_mod_mul(result.get(), a, b, p_.get(), context_.get()));
        return result;
    }
    [[nodiscard]] Number sum(const BIGNUM* a, const BIGNUM* b) const {
        Number result(madeNumber(BN_new()));
        requireDone(BN_mod_add(result.get(), a, b, p_.get(), context_.get()));
        return result;
    }
    [[nodiscard]] Number difference(const BIGNUM* a, const BIGNUM* b) const {
        Number result(madeNumber(BN_new()));
        requireDone(BN_mod_sub(result.get(), a, b, p_.get(), context_.get()));
        return result;
    }
    [[nodiscard]] Number inverse(const BIGNUM* a) const {
        return Number(madeNumber(BN_mod_inverse(nullptr, a, p_.get(), context_.get())));
    }
    [[nodiscard]] static Number copied(const Number& number) { return Number(madeNumber(BN_dup(number.get()))); }

    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> context_;
    Number p_{madeNumber(BN_new())};
    Number order_;
    Number d_;
    Number twiceD_;
    EdwardsPoint base_;
};

} // namespace

void Ed25519Verifier::FreeDigest::operator()(EVP_MD_CTX* digest) const { EVP_MD_CTX_free(digest); }

Ed25519Verifier::Ed25519Verifier(const PublicKey& publicKey, const Signature& signature)
    : publicKey_(publicKey), signature_(signature), digest_(EVP_MD_CTX_new()) {
    // k = SHA-512(R ‖ A ‖ M) is the only part of the check that reads the message, so it is the part that streams.
    if (!digest_ || EVP_DigestInit_ex(digest_.get(), EVP_sha512(), nullptr) != 1 ||
        EVP_DigestUpdate(digest_.get(), signature_.data(), 32) != 1 ||
        EVP_DigestUpdate(digest_.get(), publicKey_.data(), publicKey_.size()) != 1)
        digest_.reset();
}

void Ed25519Verifier::update(std::string_view piece) {
    if (digest_ && EVP_DigestUpdate(digest_.get(), piece.data(), piece.size()) != 1) digest_.reset();
}

bool Ed25519Verifier::finish() {
    const std::unique_ptr<EVP_MD_CTX, FreeDigest> digest = std::move(digest_);
    unsigned char hash[64];
    unsigned int hashSize = 0;
    if (!digest || EVP_DigestFinal_ex(digest.get(), hash, &hashSize) != 1 || hashSize != sizeof hash) return false;
    // Whatever fails in here leaves OpenSSL's error queue as the caller had it.
    ERR_set_mark();
    bool verified = false;
    try {
        const Edwards25519 curve;
        const auto s = littleEndianNumber(signature_.data() + 32, 32);
        const auto key = curve.decoded(publicKey_.data());
        if (BN_cmp(s.get(), curve.order()) < 0 && key && !curve.hasSmallOrder(*key) &&
            curve.decoded(signature_.data())) {
            const auto k = curve.reducedModOrder(littleEndianNumber(hash, sizeof hash).get());
            // [S]B - [k]A must be R itself, compared as the bytes that encode it.
            const auto candidate =
                curve.added(curve.multiple(curve.base(), s.get()), curve.multiple(curve.negated(*key), k.get()));
            verified = std::equal(signature_.begin(), signature_.begin() + 32, curve.encoded(candidate).begin());
        }
    } catch (const std::bad_alloc&) { verified = false; }
    ERR_pop_to_mark();
    return verified;
}

} // namespace mirelund::platform
