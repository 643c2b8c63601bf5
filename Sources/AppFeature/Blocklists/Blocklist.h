#pragma once

// The application's record of one block list, and the pure rules every screen applies to a choice of lists:
// the merged sites and apps a session or schedule sends, the sentence that says why a choice cannot be
// blocked, the count texts and the list's face. Nothing here touches storage or the system (the store is
// BlocklistStore) and nothing fails but decoding, which fails the whole record on a missing or mistyped
// required key ("id", "name", "domains"; "apps" may be absent and then reads as empty).
//
// The daemon never sees this record: schedules carry a BlocklistRef and copies of the domains and rules.

#include "AppFeature/Blocklists/ListIdentity.h"
#include "MirelundCore/AppRule.h"
#include "MirelundCore/Coding/JsonCodec.h"
#include "MirelundCore/Uuid.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app {

struct Blocklist {
    Uuid id;
    std::string name;
    // Bare host names in the user's order.
    std::vector<std::string> domains;
    std::vector<AppRule> apps;
    // A fixed remark shown with the list; only one built-in list has one.
    std::optional<std::string> note;
    // The chosen face, as stored; see `identity` for the face shown.
    std::optional<std::string> icon;
    std::optional<std::string> tint;

    [[nodiscard]] bool isEmpty() const { return domains.empty() && apps.empty(); }
    // Whether some entry, lower-cased, is exactly `domain`. Callers pass a lower-case name; there is no
    // subdomain matching.
    [[nodiscard]] bool holds(std::string_view domain) const;

    // The lists whose id is among `ids`, in the order of `lists`, each at most once.
    [[nodiscard]] static std::vector<Blocklist> resolve(std::span<const Uuid> ids, std::span<const Blocklist> lists);
    // The domains a choice of lists blocks: lower-cased, first occurrence kept, nothing else normalised.
    // (Named so because `union` is a keyword.)
    [[nodiscard]] static std::vector<std::string> unionOf(std::span<const Blocklist> lists);
    // The app rules a choice blocks: the first rule for each team identifier and bundle identifier, compared
    // exactly; the name plays no part.
    [[nodiscard]] static std::vector<AppRule> unionApps(std::span<const Blocklist> lists);
    // Nothing when the choice can be blocked, else the one sentence that says why not: an empty list first,
    // then too many apps, then too many sites, counted after repeats are dropped. An empty choice passes.
    [[nodiscard]] static std::optional<std::string> problem(std::span<const Blocklist> blocking);
    // "1 site" / "3 sites", "1 app" / "0 apps". (Not `sites` and `apps`: `apps` is the field.)
    [[nodiscard]] static std::string sitesText(long count);
    [[nodiscard]] static std::string appsText(long count);
    // The count line under a list: "3 sites", "3 sites and 1 app", "2 apps".
    [[nodiscard]] static std::string contents(long sites, long apps);
    // The seven built-in lists, built once per process on first use, so their ids stay the same within it.
    [[nodiscard]] static const std::vector<Blocklist>& curatedDefaults();

    // The face the list has when nothing usable is stored: its name's starter face, else one derived from id.
    [[nodiscard]] ListIdentity defaultFace() const;
    // The face shown: the stored symbol when it can be drawn and the stored tint when it is one, each part
    // falling back to the default face's on its own.
    [[nodiscard]] ListIdentity identity() const;
    // Whether the face shown differs from the default face.
    [[nodiscard]] bool hasChosenFace() const;
    // Stores both parts of the face; never clears them.
    void setFace(const ListIdentity& face);
    // Stores the default face of the current name, so a later rename keeps it.
    void resetFace();

    bool operator==(const Blocklist&) const = default;
};

} // namespace mirelund::app

namespace mirelund {
MIRELUND_JSON_CODEC(app::Blocklist);
} // namespace mirelund
