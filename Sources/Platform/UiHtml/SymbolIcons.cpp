/*
 * Maps a system symbol's name to an icon file and, in a second step, that file to its drawing.
 * Both tables are constant arrays fixed when the program is compiled, so the look-ups share no
 * mutable state and need no set-up call. symbolOutline goes through symbolIconFile first and then
 * searches the outlines by the file it got, so two names with the same file get the same drawing.
 * Both searches are binary and rely on the sort order that the assertions check.
 */
#include "Platform/UiHtml/SymbolIcons.h"

#include <algorithm>
#include <array>

namespace mirelund::platform::ui::html {
namespace {

// Tabler Icons 3.51.0 (MIT). A filled symbol takes the set's filled icon where it has one, else its outline.
// Kept sorted by name, so a look-up is a binary search.
constexpr auto kIcons = std::to_array<SymbolIcon>({
    {"app.dashed", "outline/square-dashed.svg"},
    {"arrow.down.circle.fill", "filled/circle-arrow-down.svg"},
    {"arrow.triangle.2.circlepath", "outline/refresh.svg"},
    {"arrow.triangle.branch", "outline/git-branch.svg"},
    {"bell", "outline/bell.svg"},
    {"bolt.fill", "filled/bolt.svg"},
    {"book.fill", "filled/book.svg"},
    {"bookmark.fill", "filled/bookmark.svg"},
    {"briefcase.fill", "filled/briefcase.svg"},
    {"calendar", "outline/calendar.svg"},
    {"calendar.badge.clock", "outline/calendar-time.svg"},
    {"calendar.badge.exclamationmark", "outline/calendar-exclamation.svg"},
    {"camera.fill", "filled/camera.svg"},
    {"cart.fill", "filled/shopping-cart.svg"},
    {"chart.bar.fill", "outline/chart-bar.svg"},
    {"checkmark.circle.fill", "filled/circle-check.svg"},
    {"chevron.right", "outline/chevron-right.svg"},
    {"circle", "outline/circle.svg"},
    {"circle.fill", "filled/circle.svg"},
    {"clock", "outline/clock.svg"},
    {"cup.and.saucer.fill", "outline/coffee.svg"},
    {"envelope.fill", "filled/mail.svg"},
    {"exclamationmark", "outline/exclamation-mark.svg"},
    {"exclamationmark.octagon.fill", "filled/alert-octagon.svg"},
    {"exclamationmark.triangle", "outline/alert-triangle.svg"},
    {"exclamationmark.triangle.fill", "filled/alert-triangle.svg"},
    {"eye.slash.fill", "outline/eye-off.svg"},
    {"figure.run", "outline/run.svg"},
    {"film.fill", "outline/movie.svg"},
    {"flag.fill", "filled/flag.svg"},
    {"flame.fill", "filled/flame.svg"},
    {"folder.badge.gearshape", "outline/folder-cog.svg"},
    {"gamecontroller.fill", "filled/device-gamepad.svg"},
    {"gearshape", "outline/settings.svg"},
    {"gearshape.arrow.trianglehead.2.clockwise.rotate.90", "outline/settings.svg"},
    {"globe.americas.fill", "outline/world.svg"},
    {"hand.raised.fill", "outline/hand-stop.svg"},
    {"hourglass", "outline/hourglass.svg"},
    {"info.circle", "outline/info-circle.svg"},
    {"leaf.fill", "filled/leaf.svg"},
    {"list.bullet.rectangle", "outline/list-details.svg"},
    {"lock", "outline/lock.svg"},
    {"lock.fill", "filled/lock.svg"},
    {"lock.open.fill", "outline/lock-open.svg"},
    {"lock.shield", "outline/shield-lock.svg"},
    {"lock.shield.fill", "filled/shield-lock.svg"},
    {"message.fill", "filled/message.svg"},
    {"minus", "outline/minus.svg"},
    {"minus.circle", "outline/circle-minus.svg"},
    {"moon.fill", "filled/moon.svg"},
    {"moon.zzz", "outline/zzz.svg"},
    {"music.note", "outline/music.svg"},
    {"newspaper.fill", "outline/news.svg"},
    {"person.2.fill", "outline/users.svg"},
    {"play.fill", "filled/player-play.svg"},
    {"play.rectangle.fill", "filled/brand-youtube.svg"},
    {"plus", "outline/plus.svg"},
    {"shield.fill", "filled/shield.svg"},
    {"shield.lefthalf.filled", "filled/shield-half.svg"},
    {"star.fill", "filled/star.svg"},
    {"tag.fill", "filled/tag.svg"},
    {"terminal", "outline/terminal-2.svg"},
    {"trash", "outline/trash.svg"},
    {"xmark", "outline/x.svg"},
});

// Compilation stops if an entry is out of order or a name occurs twice. Comparing neighbours is
// enough to find a repeated name because equal names stand side by side once the table is sorted.
// Order is by character, so "calendar" comes before "calendar.badge.clock" and "lock.fill" before
// "lock.open.fill".
static_assert(std::ranges::is_sorted(kIcons, {}, &SymbolIcon::systemName) &&
              std::ranges::adjacent_find(kIcons, {}, &SymbolIcon::systemName) == kIcons.end());

// Sorted by file, as the build writes them.
constexpr SymbolOutline kOutlines[] = {
#include "SymbolIconPaths.inc"
};

// The search in symbolOutline halves this table by file, so an entry out of order could be missed
// without any error.
static_assert(std::ranges::is_sorted(kOutlines, {}, &SymbolOutline::file));

} // namespace

// The span views a constant with static storage, so a caller may keep it for the whole run.
std::span<const SymbolIcon> symbolIcons() { return kIcons; }

std::optional<std::string_view> symbolIconFile(std::string_view systemName) {
    // This gives the first entry not less than the name, which need not be a match: "bolt" lands
    // on "bolt.fill", and a name after "xmark" lands on the end. Hence both tests below, the end
    // first because it must not be dereferenced.
    const auto* found = std::ranges::lower_bound(kIcons, systemName, {}, &SymbolIcon::systemName);
    if (found == kIcons.end() || found->systemName != systemName) return std::nullopt;
    return found->file;
}

// The pointer refers into the constant table: the caller doesn't own it and must not free it.
const SymbolOutline* symbolOutline(std::string_view systemName) {
    const auto file = symbolIconFile(systemName);
    if (!file) return nullptr;
    const auto* found = std::ranges::lower_bound(kOutlines, *file, {}, &SymbolOutline::file);
    // A symbol can have a file in the first table and still get null here, when the outlines hold
    // no entry for that file.
    if (found == std::end(kOutlines) || found->file != *file) return nullptr;
    return found;
}

} // namespace mirelund::platform::ui::html
