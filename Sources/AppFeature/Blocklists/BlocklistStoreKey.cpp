/*
 * Builds the shared block list store in its live and preview forms. Both write to the log sink of
 * the environment they are resolved in and differ only in the folder handed to the store.
 */
#include "AppFeature/Blocklists/BlocklistStoreKey.h"

#include "AppFeature/Blocklists/BlocklistStore.h"
#include "DaemonClient/AppEnvironment.h"
#include "MirelundCore/Uuid.h"

#include <system_error>

namespace mirelund::app {

BlocklistStoreKey::Value BlocklistStoreKey::liveValue(const platform::DependencyValues& values) {
    return std::make_shared<BlocklistStore>(BlocklistStore::defaultDirectory(), values[appEnvironment].logSink);
}

BlocklistStoreKey::Value BlocklistStoreKey::previewValue(const platform::DependencyValues& values) {
    return std::make_shared<BlocklistStore>(freshBlocklistsFolder(), values[appEnvironment].logSink);
}

std::filesystem::path freshBlocklistsFolder(const std::filesystem::path& temporary) {
    // The random UUID gives each call a folder name of its own, so stores opened this way share no
    // files.
    auto folder = temporary / ("blocklists-" + Uuid::random().text());
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

} // namespace mirelund::app
