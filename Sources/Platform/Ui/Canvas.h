#pragma once

// A canvas's drawing, recorded rather than drawn: `GraphicsContext` is what a canvas's draw function is given,
// and every call appends one command to a `DisplayList` that a renderer replays later. The context keeps a
// state stack (transform and opacity) like the drawing it stands in for; a command records the state in force
// when it was issued, so replaying needs no stack.
//
//     canvas([](GraphicsContext& g, Size size) {
//         g.scaleBy(size.width / 280, size.height / 190);
//         Path p;
//         p.move({10, 10}).curve({90, 40}, {30, 0}, {60, 60});
//         g.stroke(p, Color::named("accent"), StrokeStyle{2, LineCap::round, LineJoin::round});
//         g.draw("Focus", {140, 95});
//     })

#include "Platform/Ui/Path.h"
#include "Platform/Ui/Style.h"

#include <string>
#include <variant>
#include <vector>

namespace mirelund::platform::ui {

// A 2D affine transform: x' = a x + c y + tx, y' = b x + d y + ty.
struct Transform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    [[nodiscard]] Transform concatenating(const Transform& inner) const; // applies `inner` first
    [[nodiscard]] Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    bool operator==(const Transform&) const = default;
};

struct FillCommand {
    Path path;
    ShapeStyle style;
    bool evenOdd = false;
    bool operator==(const FillCommand&) const = default;
};
struct StrokeCommand {
    Path path;
    ShapeStyle style;
    StrokeStyle stroke;
    bool operator==(const StrokeCommand&) const = default;
};
// Text drawn centred on `at` (or from it, aligned by `anchor`).
struct TextCommand {
    std::string text;
    Point at;
    Font font;
    ShapeStyle style;
    UnitPoint anchor;
    bool operator==(const TextCommand&) const = default;
};
struct SymbolCommand {
    std::string systemName;
    Rect in;
    ShapeStyle style;
    bool operator==(const SymbolCommand&) const = default;
};

struct DrawCommand {
    std::variant<FillCommand, StrokeCommand, TextCommand, SymbolCommand> operation;
    Transform transform;
    double opacity = 1;
    bool operator==(const DrawCommand&) const = default;
};

struct DisplayList {
    Size size;
    std::vector<DrawCommand> commands;
    bool operator==(const DisplayList&) const = default;
};

class GraphicsContext {
public:
    explicit GraphicsContext(Size size) { list_.size = size; }

    void translateBy(double x, double y);
    void scaleBy(double x, double y);
    void rotate(double radians);
    void concatenate(const Transform& transform);
    // Multiplies the opacity of what is drawn from now on.
    void setOpacity(double opacity) { state_.opacity = opacity; }
    [[nodiscard]] double opacity() const { return state_.opacity; }
    // Saves and restores the transform and opacity; an unmatched restore does nothing.
    void save() { saved_.push_back(state_); }
    void restore();

    void fill(Path path, ShapeStyle style, bool evenOdd = false);
    void stroke(Path path, ShapeStyle style, StrokeStyle stroke = {});
    void draw(std::string text, Point at, Font font = {}, ShapeStyle style = HierarchicalStyle::primary,
              UnitPoint anchor = {});
    void drawSymbol(std::string systemName, Rect in, ShapeStyle style = HierarchicalStyle::primary);

    [[nodiscard]] const DisplayList& displayList() const { return list_; }
    [[nodiscard]] DisplayList take() { return std::move(list_); }

private:
    struct State {
        Transform transform;
        double opacity = 1;
    };
    template <class Command>
    void record(Command command) {
        list_.commands.push_back({std::move(command), state_.transform, state_.opacity});
    }
    State state_;
    std::vector<State> saved_;
    DisplayList list_;
};

} // namespace mirelund::platform::ui
