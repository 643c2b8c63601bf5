/*
 * Builds what the updater's tests feed it: Ed25519 signatures, a self-signed server certificate,
 * and tar archives written with libarchive. Both archive writers choose a format and a
 * destination, then hand over to one shared routine that writes the entries and closes the
 * archive. Keys and signatures leave as base64 text. Steps checked through `require` throw, so a
 * fixture that can't be made ends the test instead of giving the updater bad input.
 */
#include "UpdateFixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace mirelund::platform::testing {

namespace {

// EVP_EncodeBlock writes 4 characters for each started group of 3 bytes and then a NUL, which its
// result doesn't count. A 64-byte signature gets a buffer of 4 * 22 + 1 = 89 and is cut to 88.
[[nodiscard]] std::string base64(const unsigned char* bytes, std::size_t size) {
    std::string text(4 * ((size + 2) / 3) + 1, '\0');
    const auto written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, static_cast<int>(size));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

void require(bool done, const char* what) {
    if (!done) throw std::runtime_error(what);
}

// Expects a writer that is already open and leaves it closed but not freed. Paths, links and modes
// go in unchecked, so a test can ask for hostile ones.
void addEntries(archive* writer, const std::vector<ArchiveEntry>& entries) {
    for (const auto& each : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname(entry.get(), each.path.c_str());
        archive_entry_set_perm(entry.get(), static_cast<mode_t>(each.mode));
        using Kind = ArchiveEntry::Kind;
        switch (each.kind) {
        case Kind::file:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            // The size goes into the header, ahead of the data, so it must match what is written
            // below; `zeros` wins over `content` when both are set.
            archive_entry_set_size(entry.get(),
                                   static_cast<la_int64_t>(each.zeros > 0 ? each.zeros : each.content.size()));
            break;
        case Kind::folder: archive_entry_set_filetype(entry.get(), AE_IFDIR); break;
        case Kind::symlink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), each.content.c_str());
            break;
        case Kind::hardlink:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_hardlink(entry.get(), each.content.c_str());
            break;
        case Kind::device:
            archive_entry_set_filetype(entry.get(), AE_IFCHR);
            archive_entry_set_rdev(entry.get(), makedev(1, 3));
            break;
        case Kind::fifo: archive_entry_set_filetype(entry.get(), AE_IFIFO); break;
        }
        require(archive_write_header(writer, entry.get()) == ARCHIVE_OK, "archive entry");
        if (each.kind != Kind::file) continue;
        if (each.zeros == 0) {
            if (!each.content.empty()) archive_write_data(writer, each.content.data(), each.content.size());
            continue;
        }
        // One block of 1 MiB serves all rounds: 300 MiB takes 300 writes, and a length that isn't
        // a multiple of the block ends with a shorter one.
        const std::string block(1 << 20, '\0');
        for (std::uint64_t left = each.zeros; left > 0;) {
            const auto size = std::min<std::uint64_t>(left, block.size());
            require(archive_write_data(writer, block.data(), size) == static_cast<la_ssize_t>(size), "archive zeros");
            left -= size;
        }
    }
    require(archive_write_close(writer) == ARCHIVE_OK, "archive close");
}

} // namespace

SigningKey::SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) { require(key_, "ED25519 key"); }

SigningKey::SigningKey(const std::string& seedBase64) : key_(nullptr) {
    // 44 base64 characters decode to 33 bytes, because EVP_DecodeBlock writes a zero byte for the
    // padding and counts it. The buffer needs room for that byte, though only the first 32 are the
    // seed.
    unsigned char seed[33];
    require(seedBase64.size() == 44 && EVP_DecodeBlock(seed, reinterpret_cast<const unsigned char*>(seedBase64.data()),
                                                       static_cast<int>(seedBase64.size())) == 33,
            "ED25519 seed");
    key_ = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, 32);
    require(key_, "ED25519 key from seed");
}

SigningKey::~SigningKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

std::string SigningKey::publicKeyBase64() const {
    unsigned char raw[32];
    std::size_t size = sizeof raw;
    require(EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key_), raw, &size) == 1, "raw public key");
    return base64(raw, size);
}

// Ed25519 takes no separate digest, hence the null one, and the signing is a single call, so the
// whole message must be addressable at once. A caller with a large file can map it rather than
// read it in.
std::string SigningKey::sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    require(EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_)) == 1,
            "sign init");
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    require(EVP_DigestSign(context.get(), signature, &size, reinterpret_cast<const unsigned char*>(message.data()),
                           message.size()) == 1,
            "sign");
    return base64(signature, size);
}

TestCertificate TestCertificate::make(const std::filesystem::path& folder) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    require(key != nullptr, "certificate key");
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), &X509_free);
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_set_pubkey(certificate.get(), key.get());
    auto* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // The issuer is a copy of the subject, so the name must be filled in first. `name` belongs to
    // the certificate and isn't freed here.
    X509_set_issuer_name(certificate.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    // Clients match an address against the alternative name, and CA:TRUE lets the certificate
    // serve as its own trust root. X509_add_ext copies the extension, so `extension` still frees
    // its own.
    for (const auto& [nid, value] :
         {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)> extension(
            X509V3_EXT_conf_nid(nullptr, &context, nid, value), &X509_EXTENSION_free);
        require(extension && X509_add_ext(certificate.get(), extension.get(), -1) == 1, "certificate extension");
    }
    require(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "certificate signature");
    TestCertificate files{folder / "server.pem", folder / "server-key.pem"};
    std::unique_ptr<FILE, decltype(&std::fclose)> certificateFile(std::fopen(files.certificate.c_str(), "w"),
                                                                  &std::fclose);
    std::unique_ptr<FILE, decltype(&std::fclose)> keyFile(std::fopen(files.privateKey.c_str(), "w"), &std::fclose);
    require(certificateFile && keyFile, "certificate files");
    require(PEM_write_X509(certificateFile.get(), certificate.get()) == 1, "certificate PEM");
    require(PEM_write_PrivateKey(keyFile.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
    return files;
}

// The compressed archive must fit the 1 MiB buffer: libarchive fails a write past its end and
// doesn't grow it.
std::string tarArchive(const std::vector<ArchiveEntry>& entries) {
    std::string bytes(1 << 20, '\0');
    std::size_t used = 0;
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), &archive_write_free);
    archive_write_set_format_pax_restricted(writer.get());
    archive_write_add_filter_gzip(writer.get());
    require(archive_write_open_memory(writer.get(), bytes.data(), bytes.size(), &used) == ARCHIVE_OK, "archive open");
    addEntries(writer.get(), entries);
    // `used` is final only once the writer is closed, which flushes the gzip filter; addEntries
    // has done that.
    bytes.resize(used);
    return bytes;
}

// The descriptor stays open and belongs to the caller, since archive_write_open_fd doesn't close
// it.
void writeTarArchive(int descriptor, const std::vector<ArchiveEntry>& entries) {
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), &archive_write_free);
    archive_write_set_format_pax_restricted(writer.get());
    require(archive_write_open_fd(writer.get(), descriptor) == ARCHIVE_OK, "archive open");
    addEntries(writer.get(), entries);
}

std::vector<ArchiveEntry> bundleEntries(const std::string& build, const std::string& marker,
                                        const std::string& identifier) {
    using Kind = ArchiveEntry::Kind;
    // Folders come before what they hold. The program carries the set-user-id bit (04755) so that
    // a test can look for it after the install, and the link's target, MacOS, resolves inside
    // Contents.
    return {
        {"Mirelund.app", Kind::folder, "", 0755},
        {"Mirelund.app/Contents", Kind::folder, "", 0755},
        {"Mirelund.app/Contents/MacOS", Kind::folder, "", 0755},
        {"Mirelund.app/Contents/Info.json", Kind::file,
         fmt::format(R"({{"CFBundleIdentifier": "{}", "CFBundleShortVersionString": "2.4", "CFBundleVersion": "{}"}})",
                     identifier, build)},
        {"Mirelund.app/Contents/MacOS/Mirelund", Kind::file, "#!/bin/sh\necho " + marker + "\n", 04755},
        {"Mirelund.app/Contents/Resources", Kind::symlink, "MacOS", 0777},
    };
}

} // namespace mirelund::platform::testing
