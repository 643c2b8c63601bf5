#pragma once

#include "MirelundCore/Uuid.h"
#include "Platform/Dependencies/DependencyValues.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app {

// The last session started from the application and the lists chosen for it, so that the lists can be shown
// with the session later.
struct StartedLists {
    Uuid sessionID;
    std::vector<Uuid> listIDs;

    // Stored as one string: the session's identifier, ":", then the lists' joined by ",", all upper-case.
    [[nodiscard]] std::string text() const;
    // Nothing for a text that is not of that form.
    [[nodiscard]] static std::optional<StartedLists> parse(std::string_view text);

    bool operator==(const StartedLists&) const = default;
};

// The stored "startedLists" string, shared by every reader in the process and written under its own lock;
// writing replaces what was there. It lives in memory for now: the application's preferences domain takes it
// over once the application keeps preferences.
class StartedListsValue {
public:
    static constexpr std::string_view key = "startedLists";

    void set(const StartedLists& lists);
    [[nodiscard]] std::optional<std::string> stored() const;

private:
    mutable std::mutex mutex_;
    std::optional<std::string> stored_;
};

struct StartedListsKey {
    using Value = std::shared_ptr<StartedListsValue>;
    static Value liveValue(const platform::DependencyValues&) { return std::make_shared<StartedListsValue>(); }
};
inline constexpr platform::Dependency<StartedListsKey> startedLists;

} // namespace mirelund::app
