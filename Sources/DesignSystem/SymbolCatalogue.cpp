/*
 * Holds one compile-time table of symbol names, which serves both the listing and the membership
 * test. The listing hands out a view of the table itself, and the test searches it by halves, so
 * both rely on the order that is checked when the code is built.
 */
#include "DesignSystem/SymbolCatalogue.h"

#include <algorithm>
#include <array>

namespace mirelund::design {
namespace {

// Kept sorted so that a look-up is a binary search.
constexpr std::array<std::string_view, 62> kNames = {
    "app.dashed",
    "arrow.down.circle.fill",
    "arrow.triangle.2.circlepath",
    "arrow.triangle.branch",
    "bell",
    "bolt.fill",
    "book.fill",
    "bookmark.fill",
    "briefcase.fill",
    "calendar",
    "calendar.badge.clock",
    "calendar.badge.exclamationmark",
    "camera.fill",
    "cart.fill",
    "chart.bar.fill",
    "checkmark.circle.fill",
    "chevron.right",
    "circle",
    "circle.fill",
    "clock",
    "cup.and.saucer.fill",
    "envelope.fill",
    "exclamationmark",
    "exclamationmark.octagon.fill",
    "exclamationmark.triangle",
    "exclamationmark.triangle.fill",
    "eye.slash.fill",
    "figure.run",
    "film.fill",
    "flag.fill",
    "flame.fill",
    "folder.badge.gearshape",
    "gamecontroller.fill",
    "gearshape",
    "gearshape.arrow.trianglehead.2.clockwise.rotate.90",
    "globe.americas.fill",
    "hand.raised.fill",
    "hourglass",
    "info.circle",
    "leaf.fill",
    "list.bullet.rectangle",
    "lock",
    "lock.fill",
    "lock.open.fill",
    "lock.shield",
    "lock.shield.fill",
    "message.fill",
    "minus",
    "minus.circle",
    "moon.fill",
    "moon.zzz",
    "music.note",
    "newspaper.fill",
    "person.2.fill",
    "play.fill",
    "play.rectangle.fill",
    "plus",
    "shield.fill",
    "shield.lefthalf.filled",
    "star.fill",
    "tag.fill",
    "trash",
};

// `is_sorted` accepts equal neighbours, so the second test is what rules out repeats. A name put
// in the wrong place stops the build instead of being missed by the search. So does an array size
// larger than the list, since the empty names filling the tail sort before the others.
static_assert(std::ranges::is_sorted(kNames) && std::ranges::adjacent_find(kNames) == kNames.end());

} // namespace

std::span<const std::string_view> SymbolCatalogue::names() { return kNames; }

// Compares whole names, so "lock.sh" is not found although "lock.shield" is listed.
bool SymbolCatalogue::contains(std::string_view name) { return std::ranges::binary_search(kNames, name); }

} // namespace mirelund::design
