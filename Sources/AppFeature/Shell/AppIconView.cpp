/*
 * Shows an app's image when there is one and otherwise a lettered tile, whose letter is cut from
 * the UTF-8 name without splitting a character.
 */
#include "AppFeature/Shell/AppIconView.h"

namespace mirelund::app {

using namespace platform::ui;

namespace {

// The first character, whole: a name may begin with a letter of several bytes.
std::string firstCharacter(const std::string& name) {
    if (name.empty()) return {};
    // Continuation bytes have the form 10xxxxxx, which the mask turns into 0x80. For the bytes C3
    // 89 61 the length grows to 2 and stops at 61.
    std::size_t length = 1;
    while (length < name.size() && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) ++length;
    return name.substr(0, length);
}

} // namespace

Node appIconView(const std::optional<IconImage>& icon, const std::string& name, double size) {
    if (icon) return image(ImageData{icon->bytes}).frame(size, size);
    const std::string initial = firstCharacter(name);
    Node mark = initial.empty() ? empty() : text(initial).font(Font::system(size / 2, FontWeight::semibold));
    return std::move(mark)
        .frame(size, size)
        .background(RoundedRectangle{size / 4, CornerStyle::continuous}, HierarchicalStyle::quaternary);
}

} // namespace mirelund::app
