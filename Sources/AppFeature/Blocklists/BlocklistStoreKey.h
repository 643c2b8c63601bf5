#pragma once

#include "Platform/Dependencies/DependencyValues.h"

#include <filesystem>
#include <memory>

namespace mirelund::app {

class BlocklistStore;

// The one store of the user's block lists, shared by every reader. Its live form opens the store on the
// user's lists; its test and preview forms open one in a fresh folder (`freshBlocklistsFolder`), so that no
// test or preview ever reads or writes the user's lists.
struct BlocklistStoreKey {
    static constexpr bool isShared = true;
    using Value = std::shared_ptr<BlocklistStore>;
    static Value liveValue(const platform::DependencyValues& values);
    static Value previewValue(const platform::DependencyValues& values);
};
inline constexpr platform::Dependency<BlocklistStoreKey> blocklists;

// A new folder "blocklists-<UUID>" in `temporary` (the system's temporary folder by default), made with the
// folders above it. A failure to make it is ignored: the store opened there then fails on its own.
[[nodiscard]] std::filesystem::path
freshBlocklistsFolder(const std::filesystem::path& temporary = std::filesystem::temp_directory_path());

} // namespace mirelund::app
