#include "DaemonClient/StartedLists.h"

namespace mirelund::app {

std::string StartedLists::text() const {
    auto text = sessionID.text() + ":";
    for (std::size_t index = 0; index < listIDs.size(); ++index) {
        if (index > 0) text += ",";
        text += listIDs[index].text();
    }
    return text;
}

std::optional<StartedLists> StartedLists::parse(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
    auto session = Uuid::parse(text.substr(0, colon));
    if (!session) return std::nullopt;
    StartedLists lists{*session, {}};
    // A list piece that does not read is dropped, not the record: the session's lists that do read still count.
    for (auto rest = text.substr(colon + 1); !rest.empty();) {
        const auto comma = rest.find(',');
        if (auto list = Uuid::parse(rest.substr(0, comma))) lists.listIDs.push_back(*list);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    return lists;
}

} // namespace mirelund::app
