/*
 * Holds the fixed table of shortcuts and turns their phrases into words. A phrase is stored as
 * pieces, with the application's name and the parameters as places, and is joined into text only
 * when `spoken` is called with a name.
 */
#include "AppFeature/Intents/MirelundShortcuts.h"

namespace mirelund::app {
namespace {

using ShortcutPieceKind = AppShortcut::Piece::Kind;

// Only a view is kept, so the words must outlive the table; string literals do.
constexpr AppShortcut::Piece fixedWords(std::string_view words) { return {ShortcutPieceKind::text, words}; }
constexpr AppShortcut::Piece kAppNamePlace{ShortcutPieceKind::applicationName, {}};
constexpr AppShortcut::Piece kListPlace{ShortcutPieceKind::list, {}};
constexpr AppShortcut::Piece kDurationPlace{ShortcutPieceKind::duration, {}};

// The first phrase of each entry names its desktop action, which carries no parameters, so keep
// one without a list or duration place in front.
const std::vector<AppShortcut> kShortcuts{
    {AppShortcut::Intent::startSession,
     {
         {fixedWords("Start a session in "), kAppNamePlace},
         {fixedWords("Start a "), kAppNamePlace, fixedWords(" session")},
         {fixedWords("Start blocking with "), kAppNamePlace},
         {fixedWords("Block "), kListPlace, fixedWords(" with "), kAppNamePlace},
         {fixedWords("Block "), kListPlace, fixedWords(" in "), kAppNamePlace},
         {fixedWords("Start a "), kListPlace, fixedWords(" session in "), kAppNamePlace},
         {fixedWords("Start a "), kDurationPlace, fixedWords(" session in "), kAppNamePlace},
         {fixedWords("Block for "), kDurationPlace, fixedWords(" with "), kAppNamePlace},
         {fixedWords("Start a session for "), kDurationPlace, fixedWords(" in "), kAppNamePlace},
     },
     "Start a Session",
     "lock.shield",
     "start-session",
     "start"},
    {AppShortcut::Intent::timeLeft,
     {
         {fixedWords("How long is left in "), kAppNamePlace},
         {fixedWords("How much time is left in "), kAppNamePlace},
         {fixedWords("Check my "), kAppNamePlace, fixedWords(" session")},
     },
     "Time Left",
     "hourglass",
     "time-left",
     "time-left"},
};

} // namespace

// Joins the pieces with nothing between them, so spaces must be part of the fixed words. With
// "Mirelund" as the name, the fourth start phrase becomes "Block [list] with Mirelund".
std::string AppShortcut::spoken(const Phrase& phrase, std::string_view applicationName) {
    std::string words;
    for (const auto& piece : phrase) {
        switch (piece.kind) {
        case ShortcutPieceKind::text: words += piece.text; break;
        case ShortcutPieceKind::applicationName: words += applicationName; break;
        case ShortcutPieceKind::list: words += "[list]"; break;
        case ShortcutPieceKind::duration: words += "[duration]"; break;
        }
    }
    return words;
}

// The span points into the table itself, so callers may keep it after the call without copying.
std::span<const AppShortcut> MirelundShortcuts::appShortcuts() { return kShortcuts; }

} // namespace mirelund::app
