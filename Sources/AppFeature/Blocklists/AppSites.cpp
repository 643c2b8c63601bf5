#include "AppFeature/Blocklists/AppSites.h"

namespace mirelund::app {

const std::map<std::string, std::string, std::less<>>& AppSites::table() {
    static const std::map<std::string, std::string, std::less<>> sites = {
        {"com.tinyspeck.slackmacgap", "slack.com"},
        {"com.hnc.Discord", "discord.com"},
        {"com.valvesoftware.steam", "steampowered.com"},
        {"com.spotify.client", "spotify.com"},
        {"ru.keepcoder.Telegram", "telegram.org"},
        {"desktop.WhatsApp", "whatsapp.com"},
        {"net.whatsapp.WhatsApp", "whatsapp.com"},
        {"notion.id", "notion.so"},
        {"com.microsoft.teams2", "teams.microsoft.com"},
        {"us.zoom.xos", "zoom.us"},
        {"com.facebook.archon", "messenger.com"},
    };
    return sites;
}

std::optional<std::string> AppSites::site(const AppRule& app) {
    const auto& sites = table();
    if (auto found = sites.find(app.bundleID); found != sites.end()) return found->second;
    return std::nullopt;
}

} // namespace mirelund::app
