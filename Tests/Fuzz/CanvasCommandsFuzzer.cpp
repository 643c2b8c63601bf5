// Canvas drawings of any numbers at all: the commands must come back within the fuzzer's time-out and be JSON
// whose every number is within the written range and whose paths hold only plain decimals; every number the
// input holds, written as a CSS length, must be a plain decimal too.
//
// The input is the canvas's width and height, then a series of operations, each one byte and its numbers as
// raw 8-byte doubles, so that NaN, the infinities and the largest finite numbers are as easy to reach as any
// other. The byte's low four bits modulo 9 choose the operation; bit 4 is its flag, bit 5 asks for a gradient.
//   0 move x y   1 line x y   2 quad x y cx cy   3 cubic x y c1x c1y c2x c2y
//   4 arc cx cy radius start end (clockwise with the flag)   5 close
//   6 draw the path so far: a b c d tx ty opacity [gradient: red location sx sy ex ey], stroked with the flag,
//     then its line width
//   7 text x y anchorX anchorY   8 symbol x y width height

#include "Platform/UiHtml/CanvasCommands.h"
#include "Platform/UiHtml/RoundedNumber.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

using namespace mirelund::platform::ui;

// As RoundedNumber.h promises: an optional sign, whole digits without a leading zero, and a fraction without a
// trailing one; never "-0".
bool isPlainDecimal(std::string_view text) {
    if (text.starts_with('-')) text.remove_prefix(1);
    const auto point = text.find('.');
    const auto whole = text.substr(0, point);
    auto digits = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!digits(whole) || (whole.size() > 1 && whole.front() == '0')) return false;
    if (point == std::string_view::npos) return true;
    const auto fraction = text.substr(point + 1);
    return digits(fraction) && fraction.back() != '0';
}

bool isWritten(double value) { return std::isfinite(value) && std::abs(value) <= html::kLargestWrittenNumber; }

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    [[nodiscard]] bool done() const { return offset_ >= size_; }
    std::uint8_t byte() { return offset_ < size_ ? data_[offset_++] : 0; }
    double number() {
        double value = 0;
        if (offset_ + sizeof value <= size_) std::memcpy(&value, data_ + offset_, sizeof value);
        offset_ += sizeof value;
        const auto css = html::roundedLength(value);
        if (!isPlainDecimal(css) || css == "-0") std::abort();
        return value;
    }
    Point point() {
        const double x = number();
        return {x, number()};
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

void checkNumbers(const nlohmann::json& json) {
    if (json.is_array()) {
        for (const auto& item : json) checkNumbers(item);
    } else if (json.is_number() && !isWritten(json.get<double>())) {
        std::abort();
    }
}

// Operation letters and plain decimals, one space apart; nothing for a path of no elements.
void checkPath(std::string_view path) {
    if (path.empty()) return;
    for (std::size_t start = 0; start <= path.size();) {
        const auto end = std::min(path.find(' ', start), path.size());
        const auto token = path.substr(start, end - start);
        const bool letter = token.size() == 1 && std::string_view("MLQCAZ").find(token[0]) != std::string_view::npos;
        if (!letter && !isPlainDecimal(token)) std::abort();
        start = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    DisplayList list;
    list.size.width = in.number();
    list.size.height = in.number();
    Path path;
    while (!in.done()) {
        const std::uint8_t op = in.byte();
        const bool flag = op & 0x10;
        switch ((op & 0x0F) % 9) {
        case 0: path.move(in.point()); break;
        case 1: path.line(in.point()); break;
        case 2: {
            const Point to = in.point();
            path.quadCurve(to, in.point());
            break;
        }
        case 3: {
            const Point to = in.point();
            const Point control1 = in.point();
            path.curve(to, control1, in.point());
            break;
        }
        case 4: {
            const Point center = in.point();
            const double radius = in.number();
            const double start = in.number();
            path.arc(center, radius, start, in.number(), flag);
            break;
        }
        case 5: path.close(); break;
        case 6: {
            Transform transform;
            for (double* part : {&transform.a, &transform.b, &transform.c, &transform.d, &transform.tx, &transform.ty})
                *part = in.number();
            const double opacity = in.number();
            ShapeStyle style = Color::named("red");
            if (op & 0x20) {
                LinearGradient gradient;
                const double red = in.number();
                gradient.stops.push_back({Color::rgb(red, 0, 0), in.number()});
                const Point from = in.point();
                const Point to = in.point();
                gradient.startPoint = {from.x, from.y};
                gradient.endPoint = {to.x, to.y};
                style = gradient;
            }
            if (flag)
                list.commands.push_back({StrokeCommand{path, style, StrokeStyle{in.number()}}, transform, opacity});
            else list.commands.push_back({FillCommand{path, style}, transform, opacity});
            path = {};
            break;
        }
        case 7: {
            const Point at = in.point();
            const Point anchor = in.point();
            list.commands.push_back({TextCommand{"a", at, Font{}, Color::named("red"), {anchor.x, anchor.y}}, {}, 1});
            break;
        }
        default: {
            const Point origin = in.point();
            const double width = in.number();
            list.commands.push_back(
                {SymbolCommand{"lock", {origin, {width, in.number()}}, Color::named("red")}, {}, 1});
        }
        }
    }
    // The path left over is measured on its own: its bounds are written for none of the commands.
    (void)html::pathBounds(path);

    const auto json = nlohmann::json::parse(html::canvasCommands(list), nullptr, false);
    if (json.is_discarded() || !json.is_array() || json.size() < 2) std::abort();
    checkNumbers(json);
    for (std::size_t i = 2; i < json.size(); ++i) {
        const auto& command = json[i];
        if (command.at(0) == "f" || command.at(0) == "s") checkPath(command.at(3).get<std::string>());
    }
    return 0;
}
