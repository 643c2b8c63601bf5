/*
 * Unpacks an update's tar archive into a folder and checks that the result is the expected
 * application. unpackBundleArchive streams entries from a libarchive reader to a disk writer; an
 * entry's path, links, type and running size are judged before its header is written, so a refused
 * entry leaves nothing of its own on disk, though earlier ones remain. checkBundleIdentity works
 * separately on the unpacked folder, reading its information record and looking for its program.
 * Failures come back as UpdateError values.
 */
#include "Platform/Updates/BundleArchive.h"

#include "Platform/Paths/BundleLinks.h"

#include <archive.h>
#include <archive_entry.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <memory>
#include <string>

namespace mirelund::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kInfoLimit = 1 << 20;
constexpr std::size_t kArchiveReadBlock = 1 << 16;

// The whole file, or nothing when it cannot be read or is larger than any information record.
[[nodiscard]] std::optional<std::string> smallFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text;
    // One byte more than the limit is asked for, so that a file of exactly 1,048,576 bytes passes
    // and a longer one shows itself. A shorter file ends the read early, which sets the stream's
    // fail bit but not its bad bit; hence the test of bad() alone.
    text.resize(kInfoLimit + 1);
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (file.bad() || static_cast<std::size_t>(file.gcount()) > kInfoLimit) return std::nullopt;
    text.resize(static_cast<std::size_t>(file.gcount()));
    return text;
}

[[nodiscard]] UpdateError unsafe(std::string_view why) {
    return {UpdateError::Code::unsafeArchive,
            "The update's archive " + std::string(why) + ", so it was not installed."};
}

// The entry's path without a leading "./", when it is relative and takes no ".." step.
[[nodiscard]] std::optional<fs::path> plainRelative(std::string_view name) {
    while (name.starts_with("./")) name.remove_prefix(2);
    // Tested after the "./" steps are gone, because stripping can bare an absolute path:
    // ".//etc/x" becomes "/etc/x". A name that is nothing but "./" ends up empty and is refused
    // too.
    if (name.empty() || name.starts_with('/')) return std::nullopt;
    const fs::path path(name);
    for (const auto& step : path) {
        // Must come before lexically_normal, which would fold "App/../x" into "x" and hide the
        // step. Whole steps are compared, so a name such as "a..b" passes.
        if (step == "..") return std::nullopt;
    }
    return path.lexically_normal();
}

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;
using WriteArchive = std::unique_ptr<archive, decltype(&archive_write_free)>;

[[nodiscard]] std::expected<void, UpdateError> copyData(archive* reader, archive* writer) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    while (true) {
        const auto read = archive_read_data_block(reader, &block, &size, &offset);
        if (read == ARCHIVE_EOF) return {};
        if (read != ARCHIVE_OK) return std::unexpected(unsafe("is damaged"));
        // The offset is passed on with the block because a sparse file's blocks need not follow
        // one another; the writer keeps the gaps.
        if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK)
            return std::unexpected(
                UpdateError{UpdateError::Code::installFailed, "The update could not be written to disk."});
    }
}

} // namespace

std::expected<fs::path, UpdateError> unpackBundleArchive(int descriptor, const fs::path& destination,
                                                         std::string_view bundleName,
                                                         const BundleArchiveLimits& limits) {
    ReadArchive reader(archive_read_new(), &archive_read_free);
    WriteArchive writer(archive_write_disk_new(), &archive_write_free);
    if (!reader || !writer) return std::unexpected(unsafe("could not be opened"));
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    // Paths are made absolute under `destination` once checked, so libarchive's own refusal of absolute paths
    // cannot be asked; its refusal of ".." and of writing through links still stands behind ours.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_fd(reader.get(), descriptor, kArchiveReadBlock) != ARCHIVE_OK)
        return std::unexpected(unsafe("is not an archive"));
    std::uint64_t entries = 0, unpacked = 0;
    bool sawBundle = false;
    archive_entry* entry = nullptr;
    while (true) {
        const auto next = archive_read_next_header(reader.get(), &entry);
        if (next == ARCHIVE_EOF) break;
        if (next != ARCHIVE_OK) return std::unexpected(unsafe("is damaged"));
        // Folders and links count as well as files, and the limit itself is allowed: with 100,000
        // the refusal comes at entry 100,001.
        if (++entries > limits.maxEntries) return std::unexpected(unsafe("holds too many files"));
        const char* name = archive_entry_pathname(entry);
        const auto path = plainRelative(name ? name : "");
        if (!path) return std::unexpected(unsafe("names a file outside its folder"));
        if (!insideBundle(*path, bundleName))
            return std::unexpected(unsafe("holds something other than the application"));
        const auto type = archive_entry_filetype(entry);
        if (const char* hardlink = archive_entry_hardlink(entry)) {
            const auto target = plainRelative(hardlink);
            if (!target || !insideBundle(*target, bundleName))
                return std::unexpected(unsafe("links outside the application"));
            // A hard link's target is named from the archive's root, while the writer would look
            // it up from the working directory, so it gets the same absolute form as the entry's
            // own path. A symbolic link's text is left as it stands, since it is resolved from
            // where the link lies.
            archive_entry_set_hardlink(entry, (destination / *target).c_str());
        } else if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !linkStaysInside(*path, target, bundleName))
                return std::unexpected(unsafe("links outside the application"));
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return std::unexpected(unsafe("holds a device, pipe or socket"));
        }
        if (archive_entry_size_is_set(entry)) {
            // The declared size is added before any data is written, so an oversized file is
            // refused at its header. A negative size counts as 0; cast directly, it would become a
            // huge unsigned number.
            unpacked += static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
            if (unpacked > limits.maxUnpackedBytes)
                return std::unexpected(unsafe("is larger than any update could be"));
        }
        if (*path == fs::path(bundleName)) sawBundle = true;
        // Drops the set-id and sticky bits and write access for group and others: 04777 becomes
        // 0755, and 0666 becomes 0644.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        archive_entry_set_pathname(entry, (destination / *path).c_str());
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            return std::unexpected(unsafe("could not be unpacked safely"));
        if (type == AE_IFREG && archive_entry_size(entry) > 0) {
            if (auto copied = copyData(reader.get(), writer.get()); !copied) return std::unexpected(copied.error());
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            return std::unexpected(unsafe("could not be unpacked safely"));
    }
    // Closed here and not left to the deleter, whose result nobody sees: libarchive puts off some
    // folder permissions and times until the close, and that work can fail.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return std::unexpected(unsafe("could not be unpacked safely"));
    std::error_code failure;
    // A folder entry named "App/" keeps its slash when normalised and so does not equal "App", and
    // an archive may list only the files inside. In both cases the folder on disk settles it.
    if (!sawBundle && !fs::is_directory(destination / bundleName, failure))
        return std::unexpected(unsafe("holds no application"));
    return destination / bundleName;
}

std::expected<void, UpdateError> checkBundleIdentity(const fs::path& bundle, std::string_view bundleIdentifier,
                                                     std::string_view version, std::string_view program) {
    const auto wrong = [] {
        return std::unexpected(UpdateError{UpdateError::Code::wrongBundle,
                                           "The update holds a different application than the one it offered, so it "
                                           "was not installed."});
    };
    const auto info = smallFile(bundle / "Contents/Info.json");
    if (!info) return wrong();
    const auto parsed = nlohmann::json::parse(*info, nullptr, /*allow_exceptions=*/false);
    // Text that does not parse gives a discarded value instead of an exception, and that is not an
    // object either, so one test covers both.
    if (!parsed.is_object()) return wrong();
    const auto text = [&](const char* key) {
        const auto found = parsed.find(key);
        return found != parsed.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    if (text("CFBundleIdentifier") != bundleIdentifier || text("CFBundleVersion") != version) return wrong();
    struct stat status {};
    const auto executable = bundle / "Contents/MacOS" / program;
    // lstat does not follow links, so a symbolic link in the program's place is refused even when
    // it leads to a regular file.
    if (::lstat(executable.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return wrong();
    return {};
}

} // namespace mirelund::platform
