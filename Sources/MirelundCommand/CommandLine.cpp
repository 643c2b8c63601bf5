/*
 * Turns the command's arguments into a help request, a call for Mirelund, or a usage error with
 * the sentence to show. The first argument picks the action, and only `start` has options enough
 * to need a loop of its own. Parsing stops at the first mistake and carries nothing out. The usage
 * and help texts live here too, so they must change along with the options.
 */
#include "MirelundCommand/CommandLine.h"

#include <charconv>

namespace mirelund::command {
namespace {

// Returning `std::unexpected` lets the same helper serve functions whose success types differ.
[[nodiscard]] std::unexpected<UsageError> wrong(std::string sentence) {
    return std::unexpected(UsageError{std::move(sentence)});
}

// The sentence Mirelund says of any length it cannot start.
constexpr std::string_view kOutOfRange = "Duration must be between 1 minute and 24 hours.";

// Separates text that is no number from a number outside the limits, as each has its own sentence.
[[nodiscard]] std::expected<long long, UsageError> minutesOf(std::string_view text) {
    long long minutes = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), minutes);
    // The whole text must be used up: "90m" stops at the "m" and "1.5" at the point, so both are
    // refused here.
    if (text.empty() || error == std::errc::invalid_argument || end != text.data() + text.size()) {
        return wrong("--minutes takes a whole number of minutes, not \"" + std::string(text) + "\".");
    }
    // A number too big for `long long` still reaches this line, because its digits were all
    // consumed. "-5" parses as well and is refused by the lower limit.
    if (error == std::errc::result_out_of_range || minutes < kFewestMinutes || minutes > kMostMinutes) {
        return wrong(std::string(kOutOfRange));
    }
    return minutes;
}

// Options may come in any order. `--list` adds a list each time, `--minutes` is refused a second
// time, and repeating `--no-ask` or the desktop option changes nothing.
[[nodiscard]] std::expected<Parsed, UsageError> parseStart(std::span<const std::string> options) {
    // Asking first is the default; empty lists and absent minutes stand for the choices made in
    // Mirelund's menu.
    platform::IntentCall call{platform::IntentCall::Action::start, {}, std::nullopt, true};
    for (std::size_t at = 0; at < options.size(); ++at) {
        const std::string_view option = options[at];
        std::string_view name = option;
        std::optional<std::string_view> value;
        // Only the first equals sign splits, so "--list=a=b" names the list "a=b".
        if (const auto equals = option.find('='); option.starts_with("--") && equals != std::string_view::npos) {
            name = option.substr(0, equals);
            value = option.substr(equals + 1);
        }
        // Moves `at` past a value given as the next argument, so the loop does not read it as an
        // option; call it at most once per option. That argument is taken as it stands: "--list
        // --no-ask" names a list "--no-ask".
        const auto takeValue = [&]() -> std::expected<std::string_view, UsageError> {
            // "--list=" yields an empty value here and does not reach for the next argument.
            if (value) return *value;
            if (at + 1 >= options.size()) return wrong(std::string(name) + " needs a value.");
            return std::string_view(options[++at]);
        };
        if (name == "--list") {
            auto list = takeValue();
            if (!list) return std::unexpected(list.error());
            if (list->empty()) return wrong("--list needs the name of a block list.");
            call.lists.emplace_back(*list);
        } else if (name == "--minutes") {
            if (call.minutes) return wrong("--minutes may be given only once.");
            auto text = takeValue();
            if (!text) return std::unexpected(text.error());
            auto minutes = minutesOf(*text);
            if (!minutes) return std::unexpected(minutes.error());
            call.minutes = *minutes;
        } else if (name == "--no-ask" && !value) {
            // With a value attached, as in "--no-ask=1", the option falls through to the refusal
            // below.
            call.asksFirst = false;
        } else if (option == kDesktopOption) {
            call.audience = platform::IntentCall::Audience::desktop;
        } else {
            return wrong("start does not take \"" + std::string(option) + "\".");
        }
    }
    return call;
}

} // namespace

std::expected<Parsed, UsageError> parseCommandLine(std::span<const std::string> arguments) {
    if (arguments.empty()) return wrong("Say what to do: start or time-left.");
    // Must follow the check for no arguments, since `front` on an empty span is undefined.
    const std::string_view action = arguments.front();
    const auto rest = arguments.subspan(1);
    if (action == "--help" || action == "-h" || action == "help") {
        if (!rest.empty()) return wrong("--help takes nothing after it.");
        return ShowHelp{};
    }
    if (action == "time-left") {
        // A default-made call already stands for time-left, so only the audience may need setting.
        platform::IntentCall call;
        // Exactly one desktop option is accepted; giving it twice is refused, unlike with `start`.
        if (rest.size() == 1 && rest.front() == kDesktopOption) call.audience = platform::IntentCall::Audience::desktop;
        else if (!rest.empty()) return wrong("time-left takes nothing after it but --desktop.");
        return call;
    }
    if (action == "start") return parseStart(rest);
    return wrong("\"" + std::string(action) + "\" is not something mirelund does.");
}

std::string_view usageText() {
    return "Usage: mirelund start [--list NAME]... [--minutes N] [--no-ask] [--desktop]\n"
           "       mirelund time-left [--desktop]\n"
           "       mirelund --help | --version\n";
}

// Begins with the usage text, so both show the same synopsis.
std::string helpText() {
    return std::string(usageText()) +
           "\n"
           "Start a Session\n"
           "  mirelund start blocks the lists chosen in Mirelund's menu for the length chosen there, or the lists\n"
           "  named with --list (each once; a name may be part of a list's name) for --minutes N (1 to 1440).\n"
           "  Mirelund asks before it starts, on this terminal; with --no-ask it starts without asking, and then\n"
           "  needs both --list and --minutes. Nothing can end a session early.\n"
           "\n"
           "Get Time Left\n"
           "  mirelund time-left says how long the running session has left. It changes nothing.\n"
           "\n"
           "Mirelund is started, without a window, when it is not running. The answer goes to standard output\n"
           "with status 0. A refusal, a list name that fits no list or more than one, or no answer from Mirelund\n"
           "goes to standard error with status 1. A usage error, which includes --no-ask without --list or\n"
           "--minutes, has status 2.\n"
           "With --desktop, as the desktop's actions run it, Mirelund asks in a window of its own and shows the\n"
           "answer as a notification as well.\n";
}

} // namespace mirelund::command
