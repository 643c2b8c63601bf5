/*
 * Writes the sentences for the confirmation, the running steps, a stopped run and a finished one.
 * Each stage's function puts its main sentence first and appends further lines as the record calls
 * for them, while the helpers above build shared parts such as the leftover paths and the work
 * done before a stop. Lines made as warnings come out orange in the sheet. Nothing is kept between
 * calls; time, locale and home folder are passed in.
 */
#include "AppFeature/Formatting/ClockTime.h"
#include "AppFeature/Formatting/DatePattern.h"
#include "AppFeature/Removal/UninstallModel.h"
#include "Platform/Paths/SystemPaths.h"

namespace mirelund::app {
namespace {

using UninstallWordsLine = UninstallSheet::Line;
using UninstallWordsLines = UninstallModel::Words::Lines;

// Where the daemon keeps its schedules, as a person finds it on this system.
[[nodiscard]] std::string daemonScheduleFolder() {
    // When the lookup gives no folder, a fixed path is named, so the sentences built on it still
    // point somewhere.
    const auto folder =
        platform::linuxPath("/Library/Application Support/com.example.mirelund.daemon", platform::SystemRoot::system());
    return folder ? folder->string() : std::string("/var/lib/com.example.mirelund.daemon");
}

[[nodiscard]] UninstallWordsLine plainWordsLine(std::string text) { return {std::move(text), false}; }
[[nodiscard]] UninstallWordsLine warningWordsLine(std::string text) { return {std::move(text), true}; }

// An empty `more` leaves `lines` unchanged, so callers append a helper's result without checking
// it.
void appendWordsLines(UninstallWordsLines& lines, UninstallWordsLines more) {
    lines.insert(lines.end(), more.begin(), more.end());
}

// What a stopped run had already doneBeforeStop.
[[nodiscard]] UninstallWordsLines doneBeforeStop(const UninstallProgress& progress) {
    // Silent about the filter when its step gave no result or found nothing to remove. A stop at
    // the filter step does not get here, because `stopped` returns `filterStopWordsLines` first; a
    // failed removal there is not reported as done.
    UninstallWordsLines lines;
    if (progress.filter && progress.filter->is != FilterRemoval::Case::nothingToRemove) {
        lines.push_back(
            plainWordsLine("The network filter was removed. If you keep Mirelund, set it up again in Settings "
                           "\u2192 Coverage."));
    }
    if (progress.schedulesRemoved) lines.push_back(plainWordsLine("Your schedules were removed."));
    return lines;
}

[[nodiscard]] UninstallWordsLines leftoverWordsLines(const UninstallReport& report, const std::string& home) {
    // With nothing left over there is no line at all. Two paths `~/a` and `~/b` share one warning
    // that ends in "~/a, ~/b."
    if (report.notRemoved.empty()) return {};
    std::string listed;
    for (const auto& path : report.notRemoved) {
        if (!listed.empty()) listed += ", ";
        listed += UninstallModel::Words::abbreviated(path, home);
    }
    return {warningWordsLine("These couldn't be removed: " + listed + ".")};
}

[[nodiscard]] UninstallWordsLines filterStopWordsLines(const UninstallStop& stop) {
    UninstallWordsLines lines;
    // The filter can remain without the removal counting as a failure; there is then no error text
    // to quote, and the plain sentence is used.
    lines.push_back(plainWordsLine(stop.removal.isFailure()
                                       ? "The network filter couldn't be removed: " + stop.removal.text
                                       : std::string("The network filter is still set up.")));
    // A read that failed is absent here and is worded like one that returned `unknown`.
    const auto configuration = stop.configuration.value_or(FilterConfiguration::unknown);
    switch (configuration) {
    case FilterConfiguration::unknown:
        lines.push_back(
            plainWordsLine("Mirelund couldn't read the network filter's state. If websites stop loading, switch it "
                           "off in System Settings \u2192 Network \u2192 Filters."));
        break;
    // In both states nothing is being filtered, so the advice to someone who keeps the app is the
    // same.
    case FilterConfiguration::absent:
    case FilterConfiguration::off:
        lines.push_back(plainWordsLine(
            "Filtering is switched off. If you keep Mirelund, turn it on again in Settings \u2192 Coverage."));
        break;
    case FilterConfiguration::on:
        lines.push_back(
            plainWordsLine("The network filter is still on. If websites stop loading, switch it off in System "
                           "Settings \u2192 Network \u2192 Filters."));
        break;
    }
    // The filter is the first step of the run, so a stop there comes before schedules, component
    // and files are touched.
    lines.push_back(plainWordsLine("Nothing else was removed."));
    return lines;
}

} // namespace

std::string UninstallModel::Words::abbreviated(const std::filesystem::path& path, const std::string& home) {
    const auto text = path.string();
    // An empty home has no last character for the next line to test. A home of `/` would shorten
    // to nothing and give every absolute path a tilde: `/tmp/x` would read `~/tmp/x`.
    if (home.empty() || home == "/") return text;
    // Drops a trailing slash so both spellings of the folder compare alike: `/Users/me/` becomes
    // `/Users/me`.
    const auto folder = home.back() == '/' ? home.substr(0, home.size() - 1) : home;
    if (text == folder) return "~";
    // The slash in the prefix keeps a sibling folder from matching. With home `/Users/me`,
    // `/Users/me/x` becomes `~/x`, but `/Users/meg/x` stays whole.
    if (text.starts_with(folder + "/")) return "~" + text.substr(folder.size());
    return text;
}

std::string UninstallModel::Words::when(Date date, Date now, const Calendar& calendar, std::string_view locale) {
    const auto time = ClockTime::text(date, locale, calendar);
    const auto day = calendar.day(date);
    // Days are compared in the given calendar, not by hours elapsed: at 23:00, a start at 01:00 is
    // two hours away but gets the weekday form. So does a date for which the calendar gives no
    // day.
    if (day && day == calendar.day(now)) return "at " + time;
    return "on " + DatePattern::text(date, "EEEE", locale, calendar) + " at " + time;
}

std::string UninstallModel::Words::progress(UninstallStep step) {
    // There is no default case, so a compiler can warn when a new step has no words here.
    switch (step) {
    case UninstallStep::filter: return "Removing the network filter\u2026";
    case UninstallStep::schedules: return "Removing your schedules\u2026";
    case UninstallStep::component: return "Removing the background component\u2026";
    case UninstallStep::leftovers: return "Removing what's left in your account\u2026";
    case UninstallStep::app: return "Moving Mirelund to the Trash\u2026";
    }
    return {};
}

UninstallWordsLines UninstallModel::Words::confirmation(const UninstallPlan& plan, Date now, const Calendar& calendar,
                                                        std::string_view locale) {
    UninstallWordsLines lines;
    // `filterPresent` chooses this sentence and also decides on the password notice at the end, so
    // the two agree.
    lines.push_back(plainWordsLine(
        plan.filterPresent ? "This removes Mirelund's background component and its network filter for every "
                             "account on this Mac, and moves Mirelund to the Trash."
                           : "This removes Mirelund's background component for every account on this Mac, and "
                             "moves Mirelund to the Trash."));
    // The window is known only when the daemon answers, so a missing one is passed over without
    // claiming that nothing is scheduled.
    if (plan.nextWindow) {
        lines.push_back(warningWordsLine("Your schedules stop with it. \u201C" + plan.nextWindow->name +
                                         "\u201D would have started " +
                                         when(plan.nextWindow->start, now, calendar, locale) + "."));
    }
    // A silent daemon cannot take the empty schedule list, so the person is told beforehand where
    // the schedules remain.
    if (plan.kind.is == RemovalKind::Case::daemonSilent) {
        auto text = "Mirelund can't reach its background component, so its schedules stay in " +
                    daemonScheduleFolder() + ". They do nothing without it, but a reinstall picks them up.";
        // Only this kind of silence is one a restart can end, so the advice is left out for the
        // others.
        if (plan.kind.silence == DaemonSilence::restartNeeded) {
            text += " Restarting your Mac first lets Mirelund remove them too.";
        }
        lines.push_back(warningWordsLine(std::move(text)));
    }
    lines.push_back(plainWordsLine("Your lists and settings stay, so a reinstall carries on from them."));
    if (plan.filterPresent) {
        lines.push_back(plainWordsLine("macOS asks for Touch ID or a password to remove the network filter: an "
                                       "administrator's, on a standard account."));
    }
    return lines;
}

UninstallWordsLines UninstallModel::Words::stopped(const UninstallStop& stop, const UninstallProgress& after,
                                                   const Calendar& calendar, std::string_view locale,
                                                   const std::string& home) {
    using Case = UninstallStop::Case;
    UninstallWordsLines lines;
    switch (stop.is) {
    // Returns a complete text that ends by saying nothing else was removed; adding
    // `doneBeforeStop` could contradict it.
    case Case::filter: return filterStopWordsLines(stop);
    case Case::changed:
        // A refusal in the fresh verdict explains the change itself. Without one, the general
        // sentence sends the person back to the start, because this model does not retry.
        lines.push_back(plainWordsLine(
            stop.verdict.refusal ? stop.verdict.refusal->sentence(calendar, locale)
                                 : std::string("Something changed while uninstalling, so Mirelund stopped. Press "
                                               "Uninstall Mirelund\u2026 again to see what it would remove.")));
        break;
    case Case::schedules:
        // Only `refused` carries a text. `unconfirmed` means no answer came in time, so the
        // sentence does not claim the schedules are still there.
        lines.push_back(plainWordsLine(stop.schedules.is == SchedulesFailure::Case::refused
                                           ? "Your schedules couldn't be removed: " + stop.schedules.text
                                           : std::string("Mirelund couldn't confirm your schedules were removed.")));
        break;
    case Case::component: lines.push_back(plainWordsLine(stop.component.sentence().value_or(""))); break;
    case Case::filterBackOn:
        // No configuration means the read failed, so the sentence speaks of an unknown state and
        // not of a filter that is on.
        lines.push_back(plainWordsLine(stop.configuration
                                           ? "The network filter is on again. Switch it off in System Settings "
                                             "\u2192 Network \u2192 Filters, then uninstall again."
                                           : "Mirelund couldn't read the network filter's state before moving "
                                             "itself to the Trash. Check System Settings \u2192 Network \u2192 "
                                             "Filters, then uninstall again."));
        lines.push_back(plainWordsLine("The rest was removed, and Mirelund stays where it is."));
        // The leftovers step has already run, so its failures come from the stop's own report.
        // Returning here skips `doneBeforeStop`, which could say the filter was removed just after
        // this text says it is on.
        appendWordsLines(lines, leftoverWordsLines(stop.report, home));
        return lines;
    }
    appendWordsLines(lines, doneBeforeStop(after));
    return lines;
}

UninstallWordsLines UninstallModel::Words::finished(const UninstallReport& report, const UninstallPlan& plan,
                                                    const std::string& home) {
    UninstallWordsLines lines;
    // `perform` keeps the Finder promise on `quitTapped`, testing the same `recycled` flag before
    // it quits.
    lines.push_back(report.recycled
                        ? plainWordsLine("Mirelund is in the Trash.")
                        : warningWordsLine("Mirelund couldn't move itself to the Trash. When you press Quit, it "
                                           "shows itself in Finder: drag it to the Trash."));
    if (report.filter.is == FilterRemoval::Case::removedAfterRestart) {
        lines.push_back(plainWordsLine("The network filter finishes uninstalling when you restart your Mac."));
    }
    if (report.filterEntryLeft) {
        lines.push_back(
            warningWordsLine("Mirelund's entry in System Settings \u2192 Network \u2192 Filters is still there, "
                             "switched off. Remove it there with \u2212."));
    }
    // The same condition as in `confirmation`, so what was announced before the run is repeated
    // after it.
    if (plan.kind.is == RemovalKind::Case::daemonSilent) {
        lines.push_back(plainWordsLine("Mirelund's schedules stay in " + daemonScheduleFolder() + "."));
    }
    // Adds nothing when every file and folder could be removed.
    appendWordsLines(lines, leftoverWordsLines(report, home));
    return lines;
}

} // namespace mirelund::app
