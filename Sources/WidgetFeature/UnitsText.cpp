/*
 * Formats each count as its own localized piece, then has ICU join the pieces as a list of units.
 * Failures are absorbed step by step: a piece that cannot be formatted is dropped, and a list that
 * cannot be joined falls back to commas, so callers get a string and never an error.
 */
#include "WidgetFeature/UnitsText.h"

#include "MirelundCore/Text/UnicodeLibrary.h"

#include <unicode/ulistformatter.h>
#include <unicode/unumberformatter.h>

#include <array>
#include <memory>
#include <vector>

namespace mirelund::widget::UnitsText {

namespace {

// One whole unit in the locale's form of `width`; empty when ICU cannot format it.
[[nodiscard]] std::u16string unitText(const Count& count, Width width, std::string_view locale) {
    const std::string_view widthName = width == Width::narrow ? "narrow" : "short";
    // An ICU number skeleton names the unit and its width: for hours in the short form it reads
    // "measure-unit/duration-hour unit-width-short".
    const std::u16string skeleton =
        utf16("measure-unit/duration-" + std::string(count.unit) + " unit-width-" + std::string(widthName));
    const std::string localeID(locale);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UNumberFormatter, decltype(&unumf_close)> formatter(
        unumf_openForSkeletonAndLocale(skeleton.data(), static_cast<int32_t>(skeleton.size()), localeID.c_str(),
                                       &status),
        &unumf_close);
    // ICU calls do nothing once the status holds a failure, so the single check below covers both
    // opens. The smart pointers release whichever object was created on every return path.
    std::unique_ptr<UFormattedNumber, decltype(&unumf_closeResult)> result(unumf_openResult(&status),
                                                                           &unumf_closeResult);
    if (U_FAILURE(status)) return {};
    unumf_formatInt(formatter.get(), count.value, result.get(), &status);
    std::array<UChar, 64> buffer{};
    const int32_t written = unumf_resultToString(result.get(), buffer.data(), buffer.size(), &status);
    // Text longer than the buffer sets a failure status. Text that fills it exactly only raises a
    // warning for the absent terminator, and is accepted because the string is built from the
    // explicit length.
    if (U_FAILURE(status) || written < 0 || written > static_cast<int32_t>(buffer.size())) return {};
    return {buffer.data(), static_cast<std::size_t>(written)};
}

[[nodiscard]] std::string commaJoined(const std::vector<std::u16string>& units) {
    std::u16string text;
    // The separator is chosen while text still holds only the earlier units, so the first unit
    // gets none.
    for (const auto& unit : units) text += (text.empty() ? u"" : u", ") + unit;
    return utf8(text);
}

} // namespace

std::string joined(std::span<const Count> counts, Width width, std::string_view locale) {
    std::vector<std::u16string> units;
    for (const auto& count : counts) {
        if (auto text = unitText(count, width, locale); !text.empty()) units.push_back(std::move(text));
    }
    // No list rule is needed for one piece, which comes back unchanged; no pieces give an empty
    // string.
    if (units.size() <= 1) return commaJoined(units);
    const std::string localeID(locale);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UListFormatter, decltype(&ulistfmt_close)> formatter(
        ulistfmt_openForType(localeID.c_str(), ULISTFMT_TYPE_UNITS,
                             width == Width::narrow ? ULISTFMT_WIDTH_NARROW : ULISTFMT_WIDTH_SHORT, &status),
        &ulistfmt_close);
    if (U_FAILURE(status)) return commaJoined(units);
    // ICU wants parallel arrays of pointers and lengths. The pointers refer to the strings inside
    // units, so units must stay unchanged until the format call has returned.
    std::vector<const UChar*> strings;
    std::vector<int32_t> lengths;
    for (const auto& unit : units) {
        strings.push_back(unit.data());
        lengths.push_back(static_cast<int32_t>(unit.size()));
    }
    std::array<UChar, 128> buffer{};
    const int32_t written = ulistfmt_format(formatter.get(), strings.data(), lengths.data(),
                                            static_cast<int32_t>(units.size()), buffer.data(), buffer.size(), &status);
    if (U_FAILURE(status) || written < 0 || written > static_cast<int32_t>(buffer.size())) return commaJoined(units);
    return utf8(std::u16string_view(buffer.data(), static_cast<std::size_t>(written)));
}

} // namespace mirelund::widget::UnitsText
