/*
 * Turns a view state into the rows of one settings section: the actions first, then the phrases,
 * then the button. The action rows are fixed text joined with command words looked up in
 * MirelundShortcuts. Taps go out through onAction, and nothing is opened from here.
 */
#include "AppFeature/Settings/ShortcutsSettingsSection.h"

#include "AppFeature/Intents/MirelundShortcuts.h"
#include "AppFeature/Intents/SiriPhrases.h"
#include "AppFeature/Settings/SettingsForm.h"

namespace mirelund::app {

using namespace platform::ui;

std::vector<ShortcutsSettingsSection::ActionRow> shortcutActionRows() {
    // Takes the first shortcut with the given intent and puts the program's name before its action
    // word, so an action "x" would give "mirelund x". With no match it returns an empty text,
    // which body takes as no command to show.
    const auto commandOf = [](AppShortcut::Intent intent) {
        for (const auto& shortcut : MirelundShortcuts::appShortcuts()) {
            if (shortcut.intent == intent) return "mirelund " + std::string(shortcut.commandAction);
        }
        return std::string();
    };
    return {
        {std::string(ShortcutActions::startSession), "Blocks a list for 15 minutes to 4 hours.", "lock.shield",
         commandOf(AppShortcut::Intent::startSession)},
        {std::string(ShortcutActions::timeLeft), "Says how long the running session has left. Changes nothing.",
         "hourglass", commandOf(AppShortcut::Intent::timeLeft)},
    };
}

Node ShortcutsSettingsSection::body(ViewContext&) const {
    std::vector<Node> rows;
    for (const auto& action : viewState.actions) {
        std::vector<Node> lines;
        lines.push_back(text(action.name));
        lines.push_back(settings::footnote(action.summary));
        if (!action.command.empty()) {
            lines.push_back(
                text(action.command).font(settings::monospacedNote()).foregroundStyle(HierarchicalStyle::secondary));
        }
        // The symbol and the lines are combined into one accessibility element, so a row is read
        // as a whole. The name doubles as the row's id, so names must stay distinct.
        rows.push_back(hstack(VerticalAlignment::top, 10,
                              {symbol(action.symbol).frame(22, std::nullopt),
                               vstack(HorizontalAlignment::leading, 2, std::move(lines))})
                           .accessibilityElement(AccessibilityChildren::combine)
                           .id(action.name));
    }
    for (const auto& phrase : viewState.phrases) {
        // The phrase without its quotation marks is the id; two equal phrases would share one.
        rows.push_back(label("\u201C" + phrase + "\u201D", "terminal").id(phrase));
    }
    if (viewState.opensShortcuts) {
        // The button keeps its own copy of the callback, since a tap may come after this section
        // value is gone.
        const auto send = onAction;
        rows.push_back(button("Open Shortcuts", [send] {
                           send(ViewAction::openShortcutsTapped);
                       }).accessibilityIdentifier("open-shortcuts"));
    }
    return settings::section(viewState.header, std::move(rows), {settings::footnote(viewState.footer)});
}

} // namespace mirelund::app
