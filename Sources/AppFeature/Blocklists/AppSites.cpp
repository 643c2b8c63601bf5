#include "AppFeature/Blocklists/AppSites.h"

namespace mirelund::app {

const std::map<std::string, std::string, std::less<>>& AppSites::table() {
    // Each app under every desktop-entry ID it is published with: its Debian package's, Flathub's and the Snap
    // Store's ("<snap>_<app>"). The other platform's identifiers never name a desktop entry. Apps with no Linux
    // client of their own (WhatsApp, Notion, Messenger) have no entry.
    static const std::map<std::string, std::string, std::less<>> sites = {
        {"slack", "slack.com"},
        {"com.slack.Slack", "slack.com"},
        {"slack_slack", "slack.com"},
        {"discord", "discord.com"},
        {"com.discordapp.Discord", "discord.com"},
        {"discord_discord", "discord.com"},
        {"steam", "steampowered.com"},
        {"com.valvesoftware.Steam", "steampowered.com"},
        {"steam_steam", "steampowered.com"},
        {"spotify", "spotify.com"},
        {"com.spotify.Client", "spotify.com"},
        {"spotify_spotify", "spotify.com"},
        {"org.telegram.desktop", "telegram.org"},
        {"telegramdesktop", "telegram.org"},
        {"telegram-desktop_telegram-desktop", "telegram.org"},
        {"teams", "teams.microsoft.com"},
        {"teams_teams", "teams.microsoft.com"},
        {"Zoom", "zoom.us"},
        {"us.zoom.Zoom", "zoom.us"},
        {"zoom-client_zoom-client", "zoom.us"},
    };
    return sites;
}

std::optional<std::string> AppSites::site(const AppRule& app) {
    const auto& sites = table();
    if (auto found = sites.find(app.bundleID); found != sites.end()) return found->second;
    return std::nullopt;
}

} // namespace mirelund::app
