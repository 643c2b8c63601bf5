/*
 * Loads the four faces once into HarfBuzz fonts scaled to their design units, then measures a text
 * by shaping it and summing the glyph advances. `open` builds the FreeType library, the fonts and
 * one shaping buffer in `Faces`, which owns them for the measure's lifetime. Each `width` call
 * reuses that buffer, so the lock is held from clearing it to the last read of its positions.
 */
#include "Platform/TextMeasure/TextMeasure.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb-ot.h>
#include <hb.h>

#include <array>
#include <cmath>
#include <mutex>

namespace mirelund::platform {
namespace {

constexpr std::array<const char*, 4> kFaceFiles = {"Inter-Regular.otf", "Inter-Medium.otf", "Inter-SemiBold.otf",
                                                   "Inter-Bold.otf"};

// The result indexes kFaceFiles, so both must keep the same order: 450 gives 0, 500 gives 1, 550
// gives 2 and 650 gives 3.
std::size_t faceIndex(int weight) {
    if (weight <= 450) return 0;
    if (weight < 550) return 1;
    if (weight < 650) return 2;
    return 3;
}

} // namespace

struct TextMeasure::Faces {
    struct Face {
        hb_font_t* font = nullptr;
        double unitsPerEm = 1000;
    };
    FT_Library library = nullptr;
    std::array<Face, kFaceFiles.size()> faces{};
    hb_buffer_t* buffer = nullptr;
    std::mutex lock;

    // Fonts go before the library that their FreeType faces belong to. The null checks let `open`
    // return early with only some faces loaded.
    ~Faces() {
        if (buffer) hb_buffer_destroy(buffer);
        for (auto& face : faces) {
            if (face.font) hb_font_destroy(face.font); // releases its FreeType face
        }
        if (library) FT_Done_FreeType(library);
    }
};

std::string TextMeasure::Error::describe() const { return file.string() + ": " + reason; }

std::expected<std::shared_ptr<const TextMeasure>, TextMeasure::Error>
TextMeasure::open(const std::filesystem::path& fontFolder) {
    auto faces = std::make_unique<Faces>();
    if (FT_Init_FreeType(&faces->library) != 0) return std::unexpected(Error{fontFolder, "FreeType did not start"});
    for (std::size_t i = 0; i < kFaceFiles.size(); ++i) {
        const std::filesystem::path file = fontFolder / kFaceFiles[i];
        FT_Face ft = nullptr;
        if (FT_New_Face(faces->library, file.c_str(), 0, &ft) != 0)
            return std::unexpected(Error{file, "not a font FreeType can open"});
        if (!FT_IS_SCALABLE(ft) || ft->units_per_EM == 0) {
            // No HarfBuzz font holds the face yet, so it is released by hand here.
            FT_Done_Face(ft);
            return std::unexpected(Error{file, "not a scalable font"});
        }
        auto& face = faces->faces[i];
        face.unitsPerEm = ft->units_per_EM;
        // HarfBuzz reads the tables through FreeType and holds the face from here on. Advances come from the
        // font's own tables in design units, so no size or hinting of FreeType's rounds them.
        face.font = hb_ft_font_create_referenced(ft);
        // Drops only our own reference; the HarfBuzz font keeps the face alive with its own.
        FT_Done_Face(ft);
        hb_ot_font_set_funcs(face.font);
        hb_font_set_scale(face.font, int(face.unitsPerEm), int(face.unitsPerEm));
        hb_font_make_immutable(face.font);
    }
    faces->buffer = hb_buffer_create();
    if (!hb_buffer_allocation_successful(faces->buffer))
        return std::unexpected(Error{fontFolder, "no memory for a shaping buffer"});
    return std::shared_ptr<const TextMeasure>(new TextMeasure(std::move(faces)));
}

TextMeasure::TextMeasure(std::unique_ptr<Faces> faces) : faces_(std::move(faces)) {}
TextMeasure::~TextMeasure() = default;

double TextMeasure::width(std::string_view text, double size, int weight) const {
    if (text.empty() || size <= 0) return 0;
    const auto& face = faces_->faces[faceIndex(weight)];
    std::lock_guard guard(faces_->lock);
    hb_buffer_t* buffer = faces_->buffer;
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf8(buffer, text.data(), int(text.size()), 0, int(text.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(face.font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    long long advance = 0;
    for (unsigned i = 0; i < count; ++i) advance += positions[i].x_advance;
    // The page holds font sizes in its layout unit, 1/64 of a pixel, dropping the rest.
    const double pageSize = std::floor(size * 64 + 1e-9) / 64;
    // Advances are in design units. For 3000 units in a face of 2000 per em at size 7.2, 460.8
    // sixty-fourths drop to 460, which is 7.1875, and the width is 10.78125.
    return double(advance) * pageSize / face.unitsPerEm;
}

} // namespace mirelund::platform
