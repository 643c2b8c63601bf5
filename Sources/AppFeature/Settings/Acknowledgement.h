#pragma once

// One open-source notice: a work the application contains, with the version the build holds (where one is
// stated), its address and its complete licence text, line breaks and blank lines kept.
//
// The notices are fixed when the application is built, from what the build really contains (the libraries
// the program links, each with its Debian package's copyright file, and the works whose files the bundle copies
// in, each with its own licence), and are never edited by hand. The three lists are made once per process, at
// first use from any thread, and only read afterwards. Names are unique within `shown`.

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mirelund::app {

struct Acknowledgement {
    std::string name;
    std::optional<std::string> version;
    std::string url;
    std::string licence;
    // The Debian source package the work came from, or empty for one vendored in the sources.
    std::string package;

    bool operator==(const Acknowledgement&) const = default;

    // The address's host exactly as written, or the whole address when it has none or does not parse.
    [[nodiscard]] std::string linkTitle() const;
    // Whether `url` parses as an address with a scheme.
    [[nodiscard]] bool hasLink() const;

    // The linked libraries, in ascending order of name, whatever the letters' case.
    [[nodiscard]] static std::span<const Acknowledgement> all();
    // The works copied into the bundle, in the order the build names them.
    [[nodiscard]] static std::span<const Acknowledgement> copiedIn();
    // `all` followed by `copiedIn`: what the sheet shows and the About pane counts.
    [[nodiscard]] static std::span<const Acknowledgement> shown();
};

} // namespace mirelund::app
