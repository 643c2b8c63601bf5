#pragma once

// What a tour page pictures, as a value: one of four miniature drawings of the system with the texts it shows,
// and the curved arrow that points at the thing the page explains. Drawings are laid out in a fixed design
// space 280 wide and 190 high, origin at the top left, y growing downwards; `TourDrawingView` scales it.
//
//     TourDrawing page = TourDrawing::loginItem("Open at Login", true);
//     DrawingArrow arrow = page.arrow();        // from (214, 98) to (201, 27)

#include "Platform/Ui/Geometry.h"
#include "Platform/Ui/PathGeometry.h"

#include <string>
#include <variant>
#include <vector>

namespace mirelund::design {

// One cubic Bézier curve in the design space: its start, its two control points and its end.
struct DrawingArrow {
    platform::ui::Point start, control1, control2, end;

    [[nodiscard]] platform::ui::CubicBezier curve() const { return {start, control1, control2, end}; }
    bool operator==(const DrawingArrow&) const = default;
};

// The cases' payloads, named inside `TourDrawing`.
namespace drawing {

// The login-item switch under the menu bar; `title` is the switch's label.
struct LoginItem {
    std::string title;
    bool isOn = false;
    bool operator==(const LoginItem&) const = default;
};
// A list with its app rows and site rows, and the content filter's panel.
struct Apps {
    std::string apps, websites;     // the two headings
    std::vector<std::string> names; // the app names; the first three are drawn
    std::string status;             // the line under the filter panel's icon
    bool operator==(const Apps&) const = default;
};
// The app window: sidebar entries (the first three, the first selected), a sidebar heading, the running
// block's countdown and lists, and the next schedule's name and window.
struct Window {
    std::vector<std::string> sections;
    std::string settings, clock, name, upcoming, upcomingTime;
    bool operator==(const Window&) const = default;
};
// The start widget before and after its first press.
struct Widget {
    std::string name, start, question, warning, confirm;
    bool operator==(const Widget&) const = default;
};

} // namespace drawing

struct TourDrawing {
    using LoginItem = drawing::LoginItem;
    using Apps = drawing::Apps;
    using Window = drawing::Window;
    using Widget = drawing::Widget;

    std::variant<LoginItem, Apps, Window, Widget> kind;

    [[nodiscard]] static TourDrawing loginItem(std::string title, bool isOn);
    [[nodiscard]] static TourDrawing apps(std::string apps, std::string websites, std::vector<std::string> names,
                                          std::string status);
    [[nodiscard]] static TourDrawing window(std::vector<std::string> sections, std::string settings, std::string clock,
                                            std::string name, std::string upcoming, std::string upcomingTime);
    [[nodiscard]] static TourDrawing widget(std::string name, std::string start, std::string question,
                                            std::string warning, std::string confirm);

    // The arrow of the case, fixed for each kind of drawing.
    [[nodiscard]] DrawingArrow arrow() const;

    bool operator==(const TourDrawing&) const = default;
};

} // namespace mirelund::design
