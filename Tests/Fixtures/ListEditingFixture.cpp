// Serves the list-editing page for the browser test: the break picker, the list editor over a long list, the app
// picker over 200 desktop entries with icons (some of them hostile: a name made of markup, an icon too large, a
// FIFO, a text file named like a picture), and the apps-offline row, once in light and once in dark. Every
// exhibit is live: the picker adds to the editor's list, the editor's changes show at once. Prints the base URL
// on its first line (the scenes are "light" and "dark" under it), then serves until its standard input closes.
// Arguments: the address file, and the folder of the page's assets.

#include "AppFeature/Blocklists/AppIdentityClient.h"
#include "AppFeature/Blocklists/AppPickerModel.h"
#include "AppFeature/Blocklists/AppsOfflineRow.h"
#include "AppFeature/Blocklists/BlocklistEditor.h"
#include "AppFeature/Blocklists/BreakPicker.h"
#include "AppFeature/Sessions/BreakChoice.h"
#include "DesignSystem/WindowFont.h"
#include "DesignSystem/WindowLayout.h"
#include "Platform/AppIdentity/TeamTag.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Ui/ViewTask.h"

#include "PageFixture.h"

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

using namespace mirelund;
using namespace mirelund::platform;

namespace {

namespace fs = std::filesystem;
using app::Blocklist;

// A square PNG of one colour with a lighter diagonal band, made without a library: one stored deflate block.
std::string squarePng(unsigned char r, unsigned char g, unsigned char b) {
    // The raw picture must fit one stored deflate block, whose length field holds 16 bits. A side
    // of 32 gives 32 × (1 + 32 × 4) = 4128 bytes; at four bytes a pixel the largest side that fits
    // is 127.
    constexpr unsigned kSide = 32;
    std::string raw;
    for (unsigned y = 0; y < kSide; ++y) {
        // Each PNG row opens with its filter type; 0 means the bytes that follow are the plain
        // pixel values.
        raw.push_back('\0');
        for (unsigned x = 0; x < kSide; ++x) {
            // The remainder wraps the band round the edges: row 0 has it at x 0 to 7, row 1 at x
            // 31 and 0 to 6.
            const bool band = (x + y) % kSide < 8;
            // The band goes halfway to white, so 88 becomes 88 + 167 / 2 = 171, and no channel can
            // pass 255.
            for (unsigned char c : {r, g, b}) raw.push_back(static_cast<char>(band ? c + (255 - c) / 2 : c));
            raw.push_back('\xff');
        }
    }
    // CRC-32 as PNG wants it, a bit at a time with the reflected polynomial. Subtracting the low
    // bit from zero gives a mask of all ones or all zeros, which applies the polynomial only when
    // the bit shifted out was 1.
    const auto crc = [](std::string_view bytes) {
        unsigned long value = 0xffffffffUL;
        for (unsigned char byte : bytes) {
            value ^= byte;
            for (int k = 0; k < 8; ++k) value = (value >> 1) ^ (0xedb88320UL & (0UL - (value & 1)));
        }
        return value ^ 0xffffffffUL;
    };
    // PNG's integers and the Adler-32 at the end of the zlib stream are four bytes, highest first.
    const auto big = [](std::string& out, unsigned long value) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
    };
    const auto chunk = [&](std::string& out, std::string_view type, const std::string& data) {
        // The length counts the data alone, while the checksum covers the type and the data; that
        // is why the two are joined only after the length is written.
        big(out, data.size());
        const std::string body = std::string(type) + data;
        out += body;
        big(out, crc(body));
    };
    // Adler-32 of the uncompressed bytes, filter bytes included: one running sum that starts at 1,
    // and a sum of those sums, both modulo 65521.
    unsigned long a = 1, b2 = 0;
    for (unsigned char byte : raw) {
        a = (a + byte) % 65521;
        b2 = (b2 + a) % 65521;
    }
    // Two bytes of zlib header, then a block header that marks the block as both last and stored.
    std::string zlib = "\x78\x01\x01";
    // A stored block gives its length low byte first and then the complement of it: 4128 is
    // 0x1020, so the bytes are 20 10 df ef.
    zlib.push_back(static_cast<char>(raw.size() & 0xff));
    zlib.push_back(static_cast<char>(raw.size() >> 8));
    zlib.push_back(static_cast<char>(~raw.size() & 0xff));
    zlib.push_back(static_cast<char>((~raw.size() >> 8) & 0xff));
    zlib += raw;
    big(zlib, (b2 << 16) | a);
    std::string header;
    big(header, kSide);
    big(header, kSide);
    // Eight bits a channel, colour type 6 (RGBA), then the default compression, the default
    // filtering and no interlacing. The explicit length keeps the zero bytes, at which a plain
    // literal would end.
    header += std::string("\x08\x06\x00\x00\x00", 5);
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", zlib);
    chunk(png, "IEND", "");
    return png;
}

// Creates the parent folders first, since a stream opens no file in a folder that does not exist.
// The temporary stream closes at the end of its statement, so the content is written out before
// the function returns.
void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Ten words and ten kinds make 100 different names; installEntries adds " Pro" from the 101st
// entry on, so that none repeats.
constexpr std::array kWords = {"Atlas", "Beacon", "Cinder", "Delta", "Ember",
                               "Fable", "Grove",  "Harbor", "Iris",  "Juniper"};
constexpr std::array kKinds = {"Notes", "Chat",   "Mail",   "Music",    "Photos",
                               "Maps",  "Reader", "Studio", "Terminal", "Tasks"};

// 200 desktop entries under `root`: a packaged app each (one package owns them all), with icons in hicolor,
// and among them Discord (its site is offered), an app no package owns (refused), a name made of markup, and
// three icons a reader must pass over.
void installEntries(const fs::path& root) {
    // Everything goes under `root`, laid out as the system's own folders are, and main hands that
    // root to the identity client.
    const auto apps = root / "usr/share/applications";
    const auto icons = root / "usr/share/icons/hicolor/64x64/apps";
    std::string owned;
    // Writes the desktop entry and a stub for its executable, and notes the executable in `owned`
    // when a package is to own it. Icons are written apart, so an entry may name one that does not
    // exist.
    const auto entry = [&](const std::string& id, const std::string& name, bool packaged) {
        const auto executable = "/usr/bin/" + id;
        writeText(apps / (id + ".desktop"), "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + executable +
                                                " %U\nIcon=" + id + "\n");
        // The leading slash has to go: joining a path with an absolute one would drop `root` and
        // point at the real /usr/bin.
        writeText(root / executable.substr(1), "#!/bin/sh\n");
        if (packaged) owned += executable + "\n";
    };
    // These 195 and the five named entries below make the 200.
    for (std::size_t i = 0; i < 195; ++i) {
        // The word changes with each entry and the kind with every tenth: 3 is "Delta Notes", 13
        // "Delta Chat" and 103 "Delta Notes Pro".
        const auto name = std::string(kWords[i % kWords.size()]) + " " + kKinds[(i / kWords.size()) % kKinds.size()] +
                          (i >= 100 ? " Pro" : "");
        const auto id = "org.example.app" + std::to_string(i);
        entry(id, name, true);
        // One entry in seven gets no icon file, beginning with app3, which longList and the
        // apps-offline row also use.
        if (i % 7 != 3) {
            // The multipliers spread the colours, and the remainders keep each channel within a
            // byte: entry 1 is 77, 113, 161.
            writeText(icons / (id + ".png"), squarePng(static_cast<unsigned char>(40 + (i * 37) % 180),
                                                       static_cast<unsigned char>(60 + (i * 53) % 160),
                                                       static_cast<unsigned char>(90 + (i * 71) % 150)));
        }
    }
    entry("discord", "Discord", true);
    writeText(icons / "discord.png", squarePng(88, 101, 242));
    // Left out of `owned`, so the package's file list does not name its executable.
    entry("org.example.Unowned", "Unowned Sketch", false);
    // Only the displayed name carries markup; the id stays plain because file names are made from
    // it.
    entry("org.example.Hostile", "<img src=x onerror=alert(1)><script>alert(2)</script>", true);
    // A true PNG signature followed by 300 KiB of filler, so neither the file's name nor its first
    // bytes give it away.
    writeText(icons / "org.example.Hostile.png", std::string("\x89PNG\r\n\x1a\n") + std::string(300 * 1024, 'x'));
    // Its icon is a FIFO, where a plain blocking open for reading would wait for a writer that
    // never comes. mkfifo makes no folders, so this has to follow the icons written above.
    entry("org.example.Piped", "Piped Icon", true);
    ::mkfifo((icons / "org.example.Piped.png").c_str(), 0644);
    entry("org.example.Texty", "Texty Icon", true);
    writeText(icons / "org.example.Texty.png", "<svg xmlns='http://www.w3.org/2000/svg'/>");
    // Written last, when `owned` is complete, in dpkg's form of one path a line. The file's name
    // makes the package "fixture-apps", the one longList's app is tagged with.
    writeText(root / "var/lib/dpkg/info/fixture-apps.list", owned);
}

Blocklist longList() {
    Blocklist list;
    // A fixed id, the same in both scenes and on every run; the picker's model and the editor's
    // view are both keyed by it.
    list.id = *Uuid::parse("6B1C3E2A-0F4D-4C11-9E55-3A1B2C3D4E5F");
    list.name = "Reading";
    for (int i = 0; i < 120; ++i) list.domains.push_back("site" + std::to_string(i) + ".example.com");
    // Put in front of the 120 numbered sites, so a long name and a bare IP address are among the
    // first rows; the list holds 123 in all.
    list.domains.insert(list.domains.begin(), {"news.example", "video.example.co.uk", "192.168.0.1"});
    list.apps = {{"org.example.app3", platform::teamTag("deb:fixture-apps"), "Delta Notes"}};
    list.note = "Covers the most-visited sites, not the category.";
    list.setFace(app::ListIdentity{"book.fill", app::ListTint::teal});
    return list;
}

// The page's live state: the list being edited, the break choice, and the picker over the installed apps.
struct ListEditingPage {
    // Both the editor and the picker read and write this one value, which is how an app added in
    // the picker appears in the editor.
    Observed<Blocklist> list{longList()};
    Observed<std::optional<BreakPattern>> breaks{BreakPattern::shortBreaks};
    std::shared_ptr<app::AppPickerModel> picker;
    app::AppIdentityClient identity;
};

// The editor over the page's list, evaluated again whenever the list changes (its body reads it).
struct EditorExhibit {
    std::shared_ptr<ListEditingPage> page;

    // Compares the page pointers, not the lists, so two exhibits of the same page are equal
    // whatever its list holds.
    bool operator==(const EditorExhibit&) const = default;
    [[nodiscard]] ui::Node body(ui::ViewContext&) const {
        const auto& list = page->list.get();
        // No site has an icon here, so the lookup answers nullopt for each.
        auto sites = app::siteRows(list, [](std::string_view) { return std::nullopt; });
        auto apps = app::appRows(
            list, [identity = page->identity](std::string_view id) { return identity.icon(std::string(id)); });
        return ui::view(app::BlocklistEditor{list, std::move(sites), std::move(apps), [] {},
                                             [page = page](Blocklist changed) { page->list.set(std::move(changed)); }})
            .id(list.id.text())
            .font(design::WindowFont::windowText())
            .environment(design::usesWindowLayout, true);
    }
};

ui::Node exhibit(const std::string& name, ui::Node content) { return fixtures::exhibitFrame(name, std::move(content)); }

ui::Node listEditingPage(const std::shared_ptr<ListEditingPage>& page) {
    // The break choice is read inside the closure because listEditingPage runs once for each host;
    // read out here, it would stay at its first value.
    auto breakRow = ui::geometryReader([page](ui::Size) {
        const app::BreakChoice choice{page->breaks.get(), 90 * 60};
        // Built from a fixed pattern and a shorter length. A tap on this second picker still sets
        // the page's choice, which only the first one shows.
        const app::BreakChoice tooShort{BreakPattern::longBreaks, 60 * 60};
        auto tapped = [page](app::BreakPicker::ViewAction action) { page->breaks.set(action.pattern); };
        return ui::vstack(ui::HorizontalAlignment::leading, 14,
                          {ui::view(app::BreakPicker{{choice.chips(), choice.caption(), true}, tapped}),
                           ui::view(app::BreakPicker{{tooShort.chips(), tooShort.caption(), true}, tapped})
                               .environment(design::usesWindowLayout, true)});
    });
    auto editor = ui::view(EditorExhibit{page});
    auto picker = ui::geometryReader([page](ui::Size) {
        // The sheet keeps no state of its own here: each action handled goes to the model, and any
        // other action is ignored.
        return app::appPickerSheet(page->picker->viewState(), [page](app::AppPickerSheet::ViewAction action) {
            if (auto* search = std::get_if<app::AppPickerSheet::SearchChanged>(&action))
                page->picker->setSearch(search->text);
            else if (auto* add = std::get_if<app::AppPickerSheet::AddTapped>(&action)) page->picker->add(add->id);
            else if (std::holds_alternative<app::AppPickerSheet::AddSiteTapped>(action)) page->picker->addSite();
        });
    });
    // The key is a constant, so no change in the page's state alters it.
    const auto loadsOnce = ui::withTask(0, ui::TaskPriority::userInitiated, [page] { return page->picker->load(); });
    // The texts are fixed and must agree with the three apps: two named and "1 more". The third
    // has no icon, as installEntries gives app3 none.
    app::AppsOffline offline{
        {{{"org.example.app0", std::nullopt, "Atlas Notes"}, page->identity.icon("org.example.app0")},
         {{"org.example.app1", std::nullopt, "Beacon Notes"}, page->identity.icon("org.example.app1")},
         {{"org.example.app3", std::nullopt, "Delta Notes"}, std::nullopt}},
        "Atlas Notes, Beacon Notes and 1 more are blocked",
        "Until 11:00. Opening them shows a screen, and they stay offline."};
    return ui::scrollView(ui::Axis::vertical, true,
                          ui::vstack(ui::HorizontalAlignment::leading, 4,
                                     {exhibit("break-picker", std::move(breakRow).frame(520, 150)),
                                      exhibit("editor", std::move(editor).frame(560, 620)),
                                      exhibit("app-picker", std::move(picker).frame(520, 520).task(loadsOnce)),
                                      exhibit("apps-offline", app::appsOfflineRow(std::move(offline)).padding(12))})
                              .padding(10));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: ListEditingFixture <address file> <assets folder>\n";
        return 2;
    }
    // mkdtemp writes the folder's name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/mirelund-list-editing-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    const fs::path root(folder);
    installEntries(root);

    fixtures::PageFixture fixture;
    // Declared before the hosts and after the fixture, so it outlives the views whose identity
    // client uses it.
    auto scans = std::make_unique<LiveSerialQueue>("scans");
    std::unique_ptr<ui::ViewHost> light;
    std::unique_ptr<ui::ViewHost> dark;
    fixture.onMain([&] {
        // One client serves both scenes, and it looks up apps under the temporary root, which is
        // already filled by now.
        const auto identity =
            app::AppIdentityClient::live({*SystemRoot::at(root), {}, {root / "usr/share"}, {}, *scans});
        DependencyValues values({DependencyContext::test, fixture.main, fixture.tasks, [](std::string_view) {}});
        // Each scene gets its own page, so an edit made in the light one does not show in the dark
        // one.
        auto host = [&](ui::ColorScheme scheme) {
            auto page = std::make_shared<ListEditingPage>();
            // Set before listEditingPage runs, which asks it for the offline row's icons at once.
            page->identity = identity;
            // The page owns the picker, so the picker's closures hold the page weakly; strong
            // pointers would form a cycle and neither would ever be freed. Once the page is gone,
            // reading gives nullopt and writing does nothing.
            page->picker = std::make_shared<app::AppPickerModel>(
                page->list.get().id,
                [page = std::weak_ptr(page)]() -> std::optional<Blocklist> {
                    if (auto held = page.lock()) return held->list.get();
                    return std::nullopt;
                },
                [page = std::weak_ptr(page)](Blocklist changed) {
                    if (auto held = page.lock()) held->list.set(std::move(changed));
                },
                values.with(app::appIdentity, identity));
            ui::EnvironmentValues environment;
            environment.colorScheme = scheme;
            auto made = std::make_unique<ui::ViewHost>(fixture.main, fixture.tasks, fixture.steadyClock(),
                                                       fixture.logger("ui"), environment, listEditingPage(page));
            made->start();
            return made;
        };
        light = host(ui::ColorScheme::light);
        dark = host(ui::ColorScheme::dark);
    });
    // The scenes are plain pointers, so the hosts must live until this returns.
    const int status = fixture.serve(argv, {{"light", light.get()}, {"dark", dark.get()}}, "Mirelund lists");
    // The hosts are released on the main queue, where they were made and started.
    fixture.onMain([&] {
        light.reset();
        dark.reset();
    });
    // With an error code remove_all reports failure instead of throwing, so a failed clean-up does
    // not replace the status of the run.
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return status;
}
