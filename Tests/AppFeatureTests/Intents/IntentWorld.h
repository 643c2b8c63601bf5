#pragma once

// Values the intent tests build their cases from: daemon health answers, session reads and readings at a
// fixed moment, over a few saved lists.

#include "AppFeature/Intents/IntentStart.h"
#include "AppFeatureTests/Blocklists/BlocklistFixtures.h"

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::app::testing {

inline constexpr const char* kIntentBuild = "412";
// 2024-01-01 15:14:30 UTC.
inline const Date kIntentNow = Date::fromUnixSeconds(1704122070);

inline DaemonHealthState intentHealth(std::optional<std::string> build = kIntentBuild, bool active = false,
                                      bool canManage = true) {
    DaemonHealth health;
    health.build = std::move(build);
    health.hasActiveSession = active;
    health.canManageBlock = canManage;
    return DaemonHealthState::ok(health);
}

inline SessionRead noSessionRead() { return {SessionRead::Kind::none, std::nullopt}; }
inline SessionRead unknownSessionRead() { return {SessionRead::Kind::unknown, std::nullopt}; }

inline SessionState runningSession(double total, double consumed, std::vector<std::string> domains,
                                   std::vector<AppRule> apps = {}) {
    SessionState session;
    session.id = *Uuid::parse("11111111-2222-3333-4444-555555555555");
    session.totalDuration = total;
    session.consumed = consumed;
    session.domains = std::move(domains);
    session.apps = std::move(apps);
    return session;
}

inline SessionRead runningRead(SessionState session = runningSession(1800, 600, {"a.com"})) {
    return {SessionRead::Kind::running, std::move(session)};
}

inline Blocklist socialList() { return makeList("Social", numberedDomains(12), {}, 1); }
inline Blocklist newsList() { return makeList("News", {"news.example", "paper.example"}, {}, 2); }
inline Blocklist emptyList() { return makeList("Empty", {}, {}, 3); }

// Readings at `kIntentNow` in UTC for "en_GB", with Social and News saved and Social chosen for 30 minutes.
inline IntentStart::Readings intentReadings() {
    IntentStart::Readings readings;
    readings.lists = {socialList(), newsList(), emptyList()};
    readings.draft = SessionDraft({socialList().id}, 1800, std::nullopt);
    readings.appBuild = kIntentBuild;
    readings.now = kIntentNow;
    readings.locale = "en_GB";
    return readings;
}

} // namespace mirelund::app::testing
