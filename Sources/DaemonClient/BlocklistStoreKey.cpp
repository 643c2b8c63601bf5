/*
 * Supplies stand-by values for the store dependency, each reporting an issue that names
 * "BlocklistStore" and yielding null, and makes a uniquely named blocklists folder.
 */
#include "DaemonClient/BlocklistStoreKey.h"

#include "DaemonClient/Unimplemented.h"
#include "MirelundCore/Uuid.h"

#include <system_error>

namespace mirelund::app {

BlocklistStoreKey::Value BlocklistStoreKey::liveValue(const platform::DependencyValues& values) {
    values.reportIssue(unimplementedIssue("BlocklistStore"));
    return nullptr;
}

BlocklistStoreKey::Value BlocklistStoreKey::testValue(const platform::DependencyValues& values) {
    values.reportIssue(unimplementedIssue("BlocklistStore"));
    return nullptr;
}

std::filesystem::path freshBlocklistsFolder(const std::filesystem::path& temporary) {
    auto folder = temporary / ("blocklists-" + Uuid::random().text());
    std::error_code ignored;
    // A failure to create the folder is dropped and the path returned all the same, so the path
    // does not prove that the folder exists.
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

} // namespace mirelund::app
