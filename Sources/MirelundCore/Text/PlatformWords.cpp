#include "MirelundCore/Text/PlatformWords.h"

#include "MirelundCore/Text/UnicodeLibrary.h"

#include <array>
#include <optional>

namespace mirelund::PlatformWords {
namespace {

// Where a sentence sends a person to a place that does not exist here, the row names the nearest place that
// does: approvals of the background component are the desktop's startup applications and a password prompt,
// the private relay and its settings are the browser's.
constexpr std::array kRows = {
    // The filter is allowed by an administrator's password when it is installed, not by a switch in a settings page.
    Row{"Allowed in System Settings \u2192 General \u2192 Login Items & Extensions \u2192 Network Extension. That "
        "switch only lets the filter be installed.",
        "Allowed with an administrator's password, which only lets the filter be installed."},
    Row{"Allow Mirelund under Network Extensions", "Enter an administrator's password when asked"},
    Row{"Allow it when macOS asks", "Enter an administrator's password when asked"},
    Row{"Waiting for your approval in System Settings", "Waiting for an administrator's password"},
    Row{"Waiting for you to allow it in System Settings, or in the alert macOS shows.",
        "Waiting for an administrator's password in the prompt Linux shows."},
    Row{"macOS will ask you to allow it in System Settings.", "Linux will ask for an administrator's password."},
    Row{"macOS will ask you to allow it once.", "Linux will ask for an administrator's password once."},
    // The background component waits on systemd units an administrator disabled or masked; no settings page
    // lets them run, only the administrator.
    Row{"macOS has the request and is waiting for you to allow it in System Settings \u2192 General \u2192 Login "
        "Items & Extensions. Look for Mirelund under \u201CAllow in the Background\u201D.",
        "Mirelund's background component is installed, but systemd holds it back: an administrator disabled or "
        "masked its units. Ask them to run \u201Csystemctl unmask\u201D and then \u201Csystemctl enable --now\u201D "
        "on the units whose names start with com.example.mirelund.daemon."},
    Row{"This updates by itself once you approve it.", "This updates by itself once the units run."},
    // Here the filter sees every app's connections, not one browser's.
    Row{"Blocks the sites in a running session in Safari, which iCloud Private Relay would otherwise carry past the "
        "block. Other browsers are covered by the system file with or without it.",
        "Blocks the sites in a running session in every app, including those that look names up on their own and "
        "so pass the system file."},
    Row{"With the filter on, Safari and any app built on Apple's networking are also blocked on every subdomain of an "
        "entry. Everything else still needs each subdomain listed.",
        "With the filter on, every app is also blocked on every subdomain of an entry. Without it, each subdomain "
        "needs its own entry."},
    Row{"Cover Safari", "Cover every app"},
    Row{"Safari stops being blocked for the rest of this session. Everything else stays blocked.",
        "For the rest of this session, blocked apps, subdomains you did not list and apps that look names up on "
        "their own stop being blocked. Everything else stays blocked."},
    Row{"Safari stops being covered.", "Blocked apps and apps that look names up on their own stop being covered."},
    // What the two programs load at run time, as their dynamic sections name it.
    Row{"The background component and the network filter link only Apple's frameworks.",
        "The background component loads only the C library and libuuid, with fmt and the C++ runtime built in; the "
        "network filter also loads libnetfilter_queue, libnftnl, libmnl, OpenSSL's libcrypto, libfmt and the C++ "
        "runtime."},
    // The application's place on the desktop is its tray icon; it has no menu of its own.
    Row{"Open the Mirelund menu to finish setting it up.",
        "Click Mirelund's icon in the top bar to finish setting it up."},
    // No voice assistant here: the phrases are the desktop entry's actions and the command's.
    Row{"Siri & Shortcuts", "Desktop Actions & the mirelund Command"},
    Row{"Siri asks before it starts a session from these phrases. Nothing ends a session early, Siri and Shortcuts "
        "included. In the Shortcuts app, Start a Session can also run from a shortcut you build, and without asking "
        "if you turn that off.",
        "Mirelund asks before it starts a session from these actions. Nothing ends a session early, the command "
        "included. In a terminal, mirelund start can also run without asking when it is given --no-ask."},
    Row{"System Settings \u2192 General \u2192 Login Items & Extensions", "Startup Applications"},
    Row{"System Settings \u2192 Apple ID \u2192 iCloud", "your browser's settings"},
    // The filter is switched in Mirelund's own Coverage pane; its leftover setting has no entry to remove by hand.
    Row{"Mirelund's entry in System Settings \u2192 Network \u2192 Filters is still there, switched off. Remove it "
        "there "
        "with \u2212.",
        "Mirelund's network filter setting is still there, switched off. It does nothing without Mirelund."},
    Row{"System Settings \u2192 Network \u2192 Filters", "Settings \u2192 Coverage"},
    // The bundle goes to the person's Trash only where they could move it themselves; an installation for every
    // user is removed by the administrator's tool. Either way it is gone from its place.
    Row{"and moves Mirelund to the Trash", "and removes Mirelund itself"},
    Row{"Moving Mirelund to the Trash", "Removing Mirelund"},
    Row{"Mirelund is in the Trash.", "Mirelund is removed."},
    Row{"before moving itself to the Trash", "before removing itself"},
    Row{"Login Items & Extensions", "Startup Applications"},
    // The shortcuts are the desktop entry's actions and the `mirelund` command.
    Row{"Ask Siri", "From the dock or a terminal"},
    Row{"Find both in the Shortcuts app, where a shortcut or an automation can run them, or type their names in "
        "Spotlight. Start a Session asks before it starts, unless a shortcut you build turns that off. Nothing ends "
        "a session early, Shortcuts included.",
        "Find both in Mirelund's menu in your app launcher or dock, as \u201CStart a session in Mirelund\u201D and "
        "\u201CHow long is left in Mirelund\u201D, or run the commands shown in a terminal or from a keyboard "
        "shortcut. Start a Session asks before it starts, unless the command is given --no-ask. Nothing ends a "
        "session early, the command included."},
    Row{"Shortcuts & Spotlight", "Shortcuts & the mirelund command"},
    // Where a person binds a key to the command.
    Row{"Open Shortcuts", "Open Keyboard Shortcuts"},
    // The application's preferences are a JSON file in the configuration folder, not a defaults domain.
    Row{"defaults delete com.example.mirelund.app", "delete this key from ~/.config/com.example.mirelund.app.json:"},
    // Widgets are placed from Mirelund's own window; the desktop has no widget gallery.
    Row{"Right-click the desktop and choose Edit Widgets.",
        "Choose Add Widget at the foot of Now in Mirelund's window."},
    Row{"Login Items", "Startup Applications"},
    Row{"System Settings", "Settings"},
    Row{"iCloud Private Relay", "Private Relay"},
    Row{"Apple's frameworks", "the system's libraries"},
    Row{"Apple's networking", "the system's networking"},
    Row{"through Apple", "through its provider"},
    Row{"Touch ID or a password", "a password"},
    Row{"macOS", "Linux"},
    Row{"your Mac", "your computer"},
    Row{"this Mac", "this computer"},
    Row{"the Mac", "the computer"},
    Row{"Safari", "your browser"},
    Row{"Finder", "the file manager"},
    // The app launcher lists the applications folder's apps too.
    Row{"Spotlight or Applications", "your app launcher"},
    Row{"Spotlight", "your app launcher"},
    Row{"the Dock", "the dock"},
    // Tray hosts fold the icons that do not fit behind an arrow; there is no camera notch to hide one.
    Row{"A full menu bar can hide it behind the camera notch.",
        "A full top bar can hide it behind the arrow that shows hidden icons."},
    Row{"menu bar", "top bar"},
};

constexpr char32_t kReplacement = 0xFFFD;

bool isAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
char upper(char c) { return isAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// The code point whose bytes run from `start` to `end`; a malformed one is U+FFFD.
char32_t decoded(std::string_view text, std::size_t start, std::size_t end) {
    const auto lead = static_cast<unsigned char>(text[start]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || end - start != length) return kReplacement;
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = start + 1; i < end; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80) return kReplacement;
        point = point << 6 | (byte & 0x3F);
    }
    return point;
}

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The code point just before `at`, if any.
std::optional<char32_t> before(std::string_view text, std::size_t at) {
    if (at == 0) return std::nullopt;
    std::size_t start = at - 1;
    while (start > 0 && at - start < 4 && isContinuation(text[start])) --start;
    return decoded(text, start, at);
}

// The code point starting at `at`, if any.
std::optional<char32_t> after(std::string_view text, std::size_t at) {
    if (at >= text.size()) return std::nullopt;
    std::size_t end = at + 1;
    while (end < text.size() && end - at < 4 && isContinuation(text[end])) ++end;
    return decoded(text, at, end);
}

bool isWordCharacter(std::optional<char32_t> c) {
    if (!c) return false;
    if (*c < 0x80) {
        const auto ascii = static_cast<char>(*c);
        return isAsciiLower(ascii) || isAsciiUpper(ascii) || (ascii >= '0' && ascii <= '9') || ascii == '_';
    }
    const auto type = unicodeLibrary().charType(static_cast<UChar32>(*c));
    const auto mask = U_MASK(type);
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool isOpening(char32_t c) { return c == ' ' || c == '"' || c == '\'' || c == '(' || c == 0x201C || c == 0x2018; }

bool atSentenceStart(std::string_view text, std::size_t at) {
    while (auto c = before(text, at)) {
        if (*c == '.' || *c == '!' || *c == '?' || *c == '\n') return true;
        if (!isOpening(*c)) return false;
        do --at;
        while (isContinuation(text[at]));
    }
    return true;
}

// Whether the row's first word is an ordinary lower-case word, which a sentence may capitalise.
bool capitalisable(std::string_view words) {
    const auto first = words.substr(0, words.find(' '));
    for (const char c : first) {
        if (!isAsciiLower(c)) return false;
    }
    return true;
}

struct Found {
    const Row* row;
    bool capitalised;
};

std::optional<Found> rowAt(std::string_view text, std::size_t at) {
    for (const auto& row : kRows) {
        const auto words = row.partWords;
        if (text.size() - at < words.size()) continue;
        const auto there = text.substr(at, words.size());
        const bool exact = there == words;
        const bool capitalised =
            !exact && capitalisable(words) && there[0] == upper(words[0]) && there.substr(1) == words.substr(1);
        if (!exact && !capitalised) continue;
        if (isWordCharacter(before(text, at)) || isWordCharacter(after(text, at + words.size()))) continue;
        return Found{&row, capitalised};
    }
    return std::nullopt;
}

} // namespace

std::span<const Row> table() { return kRows; }

std::string forLinux(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto found = rowAt(text, at);
        if (!found) {
            out += text[at++];
            continue;
        }
        const auto words = found->row->linuxWords;
        // An ordinary word's case says where it stands; a name's does not.
        const bool capital = found->capitalised || (!capitalisable(found->row->partWords) && atSentenceStart(text, at));
        out += capital ? upper(words[0]) : words[0];
        out.append(words.substr(1));
        at += found->row->partWords.size();
    }
    return out;
}

} // namespace mirelund::PlatformWords
