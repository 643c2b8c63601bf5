#pragma once

// The width of a line of text as the page sets it: shaped by HarfBuzz, with the browser's default features
// (kerning and ligatures), in the very Inter files the page's stylesheet loads, opened with FreeType. Host-side
// drawings fit their texts with it, so what fits here fits in the browser too.
//
// - Faces: "Inter-Regular.otf", "Inter-Medium.otf", "Inter-SemiBold.otf" and "Inter-Bold.otf" of one folder,
//   all opened once by `open` and kept for the measure's lifetime. A weight picks its face as the page's font
//   matching does among those four: below 400 the regular face, above 700 the bold one, otherwise the nearest
//   hundred, rounding 450 down and 550 up.
// - Widths are in the unit of `size` (points, as CSS pixels), unhinted and unrounded, as the browser's
//   subpixel layout measures them. The size itself is taken as the page takes it: in 1/64 of a pixel, rounded
//   down (7.2 is set at 7.1875). A text is one line: a line break is measured as the glyph the face gives it.
//   Bytes that are not UTF-8 are measured as replacement characters, never refused.
// - Thread-safe: one measure may be shared by every thread; calls are serialised, since FreeType faces are not.
//
//     auto measure = TextMeasure::open(resources / "fonts");
//     if (!measure) log.error("{}", measure.error().describe());
//     double w = (*measure)->width("Start", 7.2, 400);

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace mirelund::platform {

class TextMeasure {
public:
    struct Error {
        std::filesystem::path file; // the face that could not be opened
        std::string reason;
        [[nodiscard]] std::string describe() const;
    };

    // Opens the four faces in `fontFolder`; fails naming the first that cannot be read as a font.
    [[nodiscard]] static std::expected<std::shared_ptr<const TextMeasure>, Error>
    open(const std::filesystem::path& fontFolder);

    ~TextMeasure();
    TextMeasure(const TextMeasure&) = delete;
    TextMeasure& operator=(const TextMeasure&) = delete;

    // The advance width of `text` at `size` in the face of CSS weight `weight` (100...900).
    [[nodiscard]] double width(std::string_view text, double size, int weight = 400) const;

private:
    struct Faces;
    explicit TextMeasure(std::unique_ptr<Faces> faces);
    std::unique_ptr<Faces> faces_;
};

} // namespace mirelund::platform
