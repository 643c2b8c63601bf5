/*
 * Makes the drawing values and gives each its arrow. Every factory moves its texts into the
 * payload of one kind, and that payload's type alone later decides which curve is returned.
 */
#include "DesignSystem/TourDrawing.h"

namespace mirelund::design {

TourDrawing TourDrawing::loginItem(std::string title, bool isOn) { return {LoginItem{std::move(title), isOn}}; }

TourDrawing TourDrawing::apps(std::string apps, std::string websites, std::vector<std::string> names,
                              std::string status) {
    return {Apps{std::move(apps), std::move(websites), std::move(names), std::move(status)}};
}

TourDrawing TourDrawing::window(std::vector<std::string> sections, std::string settings, std::string clock,
                                std::string name, std::string upcoming, std::string upcomingTime) {
    return {Window{std::move(sections), std::move(settings), std::move(clock), std::move(name), std::move(upcoming),
                   std::move(upcomingTime)}};
}

TourDrawing TourDrawing::widget(std::string name, std::string start, std::string question, std::string warning,
                                std::string confirm) {
    return {Widget{std::move(name), std::move(start), std::move(question), std::move(warning), std::move(confirm)}};
}

// The visitor has one overload per kind and no general one, so a new kind does not compile until
// it has a curve. The texts and the switch's position play no part. The window's arrow, for
// instance, runs from (14, 178) to (42, 45), which is upwards because y grows downwards. The
// points must be kept in step with where the pen draws each thing.
DrawingArrow TourDrawing::arrow() const {
    struct Arrows {
        DrawingArrow operator()(const LoginItem&) const { return {{214, 98}, {228, 74}, {216, 44}, {201, 27}}; }
        DrawingArrow operator()(const Apps&) const { return {{236, 12}, {236, 40}, {214, 58}, {188, 60}}; }
        DrawingArrow operator()(const Window&) const { return {{14, 178}, {8, 120}, {14, 62}, {42, 45}}; }
        DrawingArrow operator()(const Widget&) const { return {{26, 182}, {28, 158}, {46, 136}, {66, 128}}; }
    };
    return std::visit(Arrows{}, kind);
}

} // namespace mirelund::design
