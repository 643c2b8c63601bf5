#pragma once

// The environment a view is built in, passed down the tree: a child sees its parent's values unless a node
// sets its own (`Node::environment`). The host fills the root's from the scene; presentations get a `dismiss`
// of their own. Values of the application's own (such as whether a view sits in the app window) are declared
// as keys:
//
//     inline const EnvironmentKey<bool> usesWindowLayout{false};
//     vstack(...).environment(usesWindowLayout, true);          // sets it below
//     bool inWindow = context.environment()[usesWindowLayout];  // reads it in a body

#include "Platform/Ui/AnyValue.h"
#include "Platform/Ui/Style.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace mirelund::platform::ui {

enum class ColorScheme { light, dark };
enum class ControlSize { mini, small, regular, large, extraLarge };

// A key of an application-defined environment value, with its default. Keys are told apart by address, so
// each is declared once, at namespace scope.
template <class T>
struct EnvironmentKey {
    T defaultValue;
};

struct EnvironmentValues {
    bool reduceMotion = false;
    ColorScheme colorScheme = ColorScheme::light;
    std::string locale = "en_US";
    std::string timeZone;      // the zone times of day are shown in, as an identifier; empty: the host's
    bool appearsActive = true; // whether the view's window is the active one; true where it cannot be told
    double pixelLength = 1;    // points per device pixel: 1 at scale 1, 0.5 at scale 2
    ControlSize controlSize = ControlSize::regular;
    bool isEnabled = true;                       // false below a disabled node
    std::function<void(std::string)> openWindow; // by window identifier; absent where no scene can open one
    std::function<void()> dismiss;               // closes the presentation or window the view sits in
    std::function<void(std::string)> openURL;    // what a link does
    std::optional<Color> accentColor;            // the user's accent colour as literal sRGB; absent: the scheme's blue
    std::map<const void*, AnyValue> custom;

    // The accent colour as literal sRGB, for drawings that compute their own colours from it; it matches the
    // page's "accent" token where the user has chosen none.
    [[nodiscard]] Color resolvedAccentColor() const {
        if (accentColor) return *accentColor;
        return colorScheme == ColorScheme::dark ? Color::rgb(10 / 255.0, 132 / 255.0, 1)
                                                : Color::rgb(0, 122 / 255.0, 1);
    }

    template <class T>
    [[nodiscard]] T operator[](const EnvironmentKey<T>& key) const {
        auto found = custom.find(&key);
        if (found == custom.end()) return key.defaultValue;
        const T* value = found->second.template get<T>();
        return value ? *value : key.defaultValue;
    }
    template <class T>
    void set(const EnvironmentKey<T>& key, T value) {
        custom[&key] = AnyValue(std::move(value));
    }
    // Whether the values a view can read are the same; the actions (open window, dismiss, open URL) are not
    // compared, as they are not values.
    [[nodiscard]] bool sameValues(const EnvironmentValues& other) const {
        return reduceMotion == other.reduceMotion && colorScheme == other.colorScheme && locale == other.locale &&
               timeZone == other.timeZone && appearsActive == other.appearsActive && pixelLength == other.pixelLength &&
               controlSize == other.controlSize && isEnabled == other.isEnabled && accentColor == other.accentColor &&
               custom == other.custom;
    }
};

} // namespace mirelund::platform::ui
