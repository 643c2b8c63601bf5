#pragma once

// What the update engine's tests make at test time rather than keep in the tree: an Ed25519 key pair that signs
// archives, a certificate authority and server certificate for 127.0.0.1, and tar archives of a bundle, honest
// or hostile.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mirelund::platform::testing {

class SigningKey {
public:
    SigningKey();
    // The key whose 32-byte seed is `seedBase64`, for the tool built to trust it.
    explicit SigningKey(const std::string& seedBase64);
    ~SigningKey();
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    [[nodiscard]] std::string publicKeyBase64() const;
    [[nodiscard]] std::string sign(std::string_view message) const;

private:
    void* key_;
};

// A self-signed certificate for IP 127.0.0.1 and its key, as PEM files in `folder`.
struct TestCertificate {
    std::filesystem::path certificate;
    std::filesystem::path privateKey;

    [[nodiscard]] static TestCertificate make(const std::filesystem::path& folder);
};

struct ArchiveEntry {
    enum class Kind { file, folder, symlink, hardlink, device, fifo };
    std::string path;
    Kind kind = Kind::file;
    // A file's content, or a link's target.
    std::string content;
    int mode = 0644;
    // A file's length in zero bytes, written instead of `content` a block at a time, so that a large file costs no
    // memory to make.
    std::uint64_t zeros = 0;
};

// A gzip-compressed tar of the entries, in order.
[[nodiscard]] std::string tarArchive(const std::vector<ArchiveEntry>& entries);
// An uncompressed tar of the entries, in order, written to `descriptor` from its offset on: as large as what it
// holds.
void writeTarArchive(int descriptor, const std::vector<ArchiveEntry>& entries);
// The entries of an honest bundle "Mirelund.app" of `identifier` at `build`, whose program prints `marker`.
[[nodiscard]] std::vector<ArchiveEntry> bundleEntries(const std::string& build, const std::string& marker,
                                                      const std::string& identifier = "com.example.mirelund.app");

} // namespace mirelund::platform::testing
