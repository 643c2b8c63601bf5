#pragma once

// The detail side of the Lists pane for the one selected list: its face, name, summary, apps and websites.
// The editor owns no copy of the list: every change (a rename keystroke, a face, a typed website, a removal)
// is made on a copy of `list` and handed whole to `onChange`, and the pane gives the editor the new list. It
// talks to neither the store nor the daemon.
//
// The only rule it enforces is the domain entry rule: a typed website is added only when it parses as a valid
// domain the list does not hold yet; everything else shows why in the message line. There is no limit on the
// number of websites or on the name (a block's start checks the limits), and no undo.
//
// Mount it with the list's identifier as its identity, so the half-typed website, the face popover and the
// field's focus start afresh when another list is selected and survive while the same list is edited:
//
//     view(BlocklistEditor{list, sites, apps, onAddApp, onChange}).id(list.id.text())
//
// Actions run on the main queue, synchronously, through the two callbacks.

#include "AppFeature/Blocklists/Blocklist.h"
#include "AppFeature/Blocklists/SiteRow.h"
#include "Platform/Ui/View.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app {

struct BlocklistEditor {
    Blocklist list;
    // One per domain and one per app rule of the list, in its order, with their icons (made by the pane).
    std::vector<SiteRow> sites;
    std::vector<AppRow> apps;
    std::function<void()> onAddApp;
    std::function<void(Blocklist)> onChange;

    bool operator==(const BlocklistEditor& other) const {
        return list == other.list && sites == other.sites && apps == other.apps;
    }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;

    // The line under the website field for `draft`: the duplicate notice or the refusal; nothing for a valid
    // or empty draft.
    [[nodiscard]] static std::optional<std::string> entryMessage(std::string_view draft, const Blocklist& list);
    // "Book, teal": the face picker's label of the list's symbol ("Icon" for one it does not offer), and its tint.
    [[nodiscard]] static std::string faceDescription(const Blocklist& list);
    // The list with `draft` appended as a domain, or nothing when the draft is not a valid new domain.
    [[nodiscard]] static std::optional<Blocklist> committing(std::string_view draft, const Blocklist& list);
    // The list without every rule equal to `app`, and without every domain equal to `domain`.
    [[nodiscard]] static Blocklist removingApp(const AppRule& app, Blocklist list);
    [[nodiscard]] static Blocklist removingSite(std::string_view domain, Blocklist list);
};

} // namespace mirelund::app
