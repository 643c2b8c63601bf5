/*
 * Loads site pictures from PNG files in one folder and remembers those that loaded. Copies of one
 * live client share its cache through the closure's shared pointer, and each request tries that
 * cache before the disk.
 */
#include "AppFeature/Blocklists/SiteIconsClient.h"

#include "DaemonClient/Bundle.h"
#include "MirelundCore/Files/FileSystem.h"
#include "Platform/Paths/SystemPaths.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace mirelund::app {

namespace {

// Far larger than any icon we ship; a bigger file is not one of them.
constexpr std::size_t kIconLimit = 1 << 20;
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

// The mutex guards the map, and both lookups and stores must hold it.
struct Cache {
    std::mutex mutex;
    std::map<std::string, IconImage, std::less<>> images;
};

} // namespace

SiteIconsClient SiteIconsClient::live(std::filesystem::path icons) {
    auto cache = std::make_shared<Cache>();
    return {[cache, icons = std::move(icons)](std::string_view domain) -> std::optional<IconImage> {
        {
            const std::scoped_lock locked(cache->mutex);
            // The result is copied out before the lock is released, so a later store cannot
            // disturb it.
            if (const auto found = cache->images.find(domain); found != cache->images.end()) return found->second;
        }
        // This must come before the path is built, since a name with a separator could lead out of
        // the folder.
        if (!platform::isPlainName(domain)) return std::nullopt;
        auto bytes = readWholeFile(icons / (std::string(domain) + ".png"), kIconLimit);
        // Only the leading bytes are compared; the picture is not decoded here.
        if (!bytes || !bytes->starts_with(kPngSignature)) return std::nullopt;
        IconImage image{std::make_shared<const std::string>(std::move(*bytes))};
        const std::scoped_lock locked(cache->mutex);
        cache->images.insert_or_assign(std::string(domain), image);
        return image;
    }};
}

SiteIconsClient SiteIconsClient::unimplemented(IssueReporter reportIssue) {
    return {[reportIssue = std::move(reportIssue)](std::string_view) -> std::optional<IconImage> {
        reportIssue(unimplementedIssue("SiteIconsClient.image"));
        return std::nullopt;
    }};
}

SiteIconsClient SiteIconsClient::liveValue(const platform::DependencyValues&) {
    return live(Bundle::main().url / "Contents/Resources/SiteIcons");
}

} // namespace mirelund::app
