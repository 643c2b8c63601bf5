/*
 * Supplies the symbol and tint pairs that stand for block lists, all taken from constant tables. A
 * name is normalised and looked up among the starter faces, while the first two bytes of an
 * identifier index the derived symbols and the tints. A name without a starter face gives an empty
 * result, so the fallback to another face is left to the caller.
 */
#include "AppFeature/Blocklists/ListIdentity.h"

#include "DesignSystem/SymbolCatalogue.h"
#include "MirelundCore/Text/Unicode.h"

namespace mirelund::app {

// derived() indexes this table, so moving or replacing an entry changes the face of lists that
// have been showing it.
const std::array<std::string_view, 8> ListIdentity::derivedSymbols = {
    "leaf.fill", "lock.fill", "hand.raised.fill", "moon.fill", "bolt.fill", "flag.fill", "bookmark.fill", "tag.fill",
};

// The last eight repeat derivedSymbols in the same order, which keeps each derived face pickable
// by hand.
const std::array<ListIdentity::PickableSymbol, 26> ListIdentity::pickableSymbols = {{
    {"person.2.fill", "People"},
    {"newspaper.fill", "Newspaper"},
    {"play.rectangle.fill", "Video"},
    {"cart.fill", "Cart"},
    {"gamecontroller.fill", "Game controller"},
    {"eye.slash.fill", "Hidden"},
    {"figure.run", "Running"},
    {"message.fill", "Chat"},
    {"envelope.fill", "Mail"},
    {"music.note", "Music"},
    {"film.fill", "Film"},
    {"book.fill", "Book"},
    {"briefcase.fill", "Work"},
    {"globe.americas.fill", "Web"},
    {"chart.bar.fill", "Markets"},
    {"camera.fill", "Camera"},
    {"flame.fill", "Flame"},
    {"star.fill", "Star"},
    {"leaf.fill", "Leaf"},
    {"lock.fill", "Lock"},
    {"hand.raised.fill", "Hand"},
    {"moon.fill", "Moon"},
    {"bolt.fill", "Bolt"},
    {"flag.fill", "Flag"},
    {"bookmark.fill", "Bookmark"},
    {"tag.fill", "Tag"},
}};

ListIdentity ListIdentity::unnamed() { return {"shield.fill", ListTint::blue}; }

const std::map<std::string, ListIdentity, std::less<>>& ListIdentity::starters() {
    // A function-local static: built once, safely, whichever thread asks first.
    static const std::map<std::string, ListIdentity, std::less<>> table = {
        {"social", {"person.2.fill", ListTint::blue}},        {"news", {"newspaper.fill", ListTint::indigo}},
        {"video", {"play.rectangle.fill", ListTint::purple}}, {"shopping", {"cart.fill", ListTint::teal}},
        {"gaming", {"gamecontroller.fill", ListTint::green}}, {"adult", {"eye.slash.fill", ListTint::pink}},
        {"sports", {"figure.run", ListTint::mint}},
    };
    return table;
}

// The whole name must match: " News" becomes "news" and finds the newspaper on indigo, while "News
// sites" finds nothing.
std::optional<ListIdentity> ListIdentity::starter(std::string_view name) {
    // Only spaces and tabs are trimmed: a name that spans lines is no starter name.
    const auto key = lowercased(trimmingWhitespace(name));
    const auto& table = starters();
    if (auto found = table.find(key); found != table.end()) return found->second;
    return std::nullopt;
}

ListIdentity ListIdentity::derived(const Uuid& id) {
    // Masking with 7 keeps both indices within the eight entries of each table. Bytes 0x0A and
    // 0x15 give 2 and 5: "hand.raised.fill" on mint.
    return {std::string(derivedSymbols[id.bytes[0] & 7]), ListTints::allCases[id.bytes[1] & 7]};
}

bool ListIdentity::symbolExists(std::string_view symbol) { return design::SymbolCatalogue::contains(symbol); }

} // namespace mirelund::app
