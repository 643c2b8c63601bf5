/*
 * Lays out the uninstall sheet from its view state and connects it to the model's actions. `body`
 * stacks the title, paragraphs, optional progress line and button row, and turns a press into a
 * `ViewAction` for `onAction`. The presenting function asks `current` again whenever it needs the
 * sheet, so an empty result takes the sheet down, and `isDismissible` decides whether an outside
 * dismissal counts.
 */
#include "AppFeature/Removal/UninstallSheet.h"

#include "DesignSystem/WindowFont.h"
#include "DesignSystem/WindowLayout.h"
#include "Platform/Ui/ViewTask.h"

namespace mirelund::app {

using namespace platform::ui;
using design::WindowFont;

namespace {

// The leading spacer takes the free width and pushes the buttons to the trailing edge; `none`
// leaves the spacer alone. Calling `send` here only builds a handler, and the action goes out when
// the button is pressed.
[[nodiscard]] std::vector<Node>
uninstallButtonRow(UninstallSheet::Buttons buttons,
                   const std::function<std::function<void()>(UninstallSheet::ViewAction)>& send) {
    using Action = UninstallSheet::ViewAction;
    std::vector<Node> row{spacer()};
    switch (buttons) {
    case UninstallSheet::Buttons::none: break;
    case UninstallSheet::Buttons::confirm:
        row.push_back(button("Cancel", send(Action::cancelTapped), ButtonRole::cancel)
                          .keyboardShortcut(KeyboardShortcut::cancelAction()));
        row.push_back(button("Uninstall", send(Action::uninstallTapped), ButtonRole::destructive));
        break;
    case UninstallSheet::Buttons::close:
        row.push_back(button("Close", send(Action::closeTapped)).keyboardShortcut(KeyboardShortcut::defaultAction()));
        break;
    case UninstallSheet::Buttons::quit:
        row.push_back(button("Quit", send(Action::quitTapped)).keyboardShortcut(KeyboardShortcut::defaultAction()));
        break;
    }
    return row;
}

// Takes `onAction` by value so the coroutine's frame owns it, even if the lambda that started it
// is gone.
boost::asio::awaitable<void> announceAppeared(std::function<void(UninstallSheet::ViewAction)> onAction) {
    if (onAction) onAction(UninstallSheet::ViewAction::appeared);
    co_return;
}

} // namespace

Node UninstallSheet::body(ViewContext&) const {
    // Works in two stages: given an action, it returns the argument-free handler a button wants.
    // Both lambdas copy `onAction`, so a handler does not refer back to this sheet value.
    const auto send = [onAction = onAction](ViewAction action) -> std::function<void()> {
        return [onAction, action] {
            if (onAction) onAction(action);
        };
    };
    std::vector<Node> items;
    items.push_back(
        text(viewState.title).font(WindowFont::windowEmphasis()).accessibilityAddTraits(AccessibilityTrait::header));
    for (std::size_t index = 0; index < viewState.lines.size(); ++index) {
        const auto& line = viewState.lines[index];
        // The id comes from the position, so two paragraphs with the same text still differ:
        // `line-0` and `line-1`.
        items.push_back(text(line.text)
                            .font(WindowFont::windowNote())
                            .foregroundStyle(line.isWarning ? ShapeStyle(Color::named("orange"))
                                                            : ShapeStyle(HierarchicalStyle::primary))
                            .fixedSize(false, true)
                            .id("line-" + std::to_string(index)));
    }
    if (viewState.progress) {
        items.push_back(hstack(
            VerticalAlignment::center, 8,
            {progressView(std::nullopt).progressViewStyle(ProgressViewStyle::circular).controlSize(ControlSize::small),
             text(*viewState.progress).font(WindowFont::windowNote()).foregroundStyle(HierarchicalStyle::secondary)}));
    }
    items.push_back(hstack(VerticalAlignment::center, std::nullopt, uninstallButtonRow(viewState.buttons, send))
                        .padding(EdgeInsets{4, 0, 0, 0}));
    Node sheet = vstack(HorizontalAlignment::leading, 12, std::move(items));
    // Asking before an uninstall, the sheet is said as a question and waits on Cancel.
    if (viewState.buttons == Buttons::confirm) sheet = std::move(sheet).accessibilityQuestion();
    return std::move(sheet)
        .padding(20)
        .frame(440, std::nullopt)
        .font(WindowFont::windowText())
        .controlSize(ControlSize::large)
        .environment(design::usesWindowLayout, true)
        .task(withTask(0, TaskPriority::userInitiated, [onAction = onAction] { return announceAppeared(onAction); }));
}

Node presentingUninstallSheet(Node base, std::function<std::optional<UninstallSheet>()> current) {
    platform::Binding<bool> shown([current] { return current().has_value(); },
                                  [current](bool isShown) {
                                      // Only a change to hidden matters; the sheet appears because
                                      // `current` gives one.
                                      if (isShown) return;
                                      // Asked at this moment, since a button may already have
                                      // closed the sheet or a run may have begun. During a run
                                      // nothing is sent, and the getter still reports the sheet as
                                      // shown.
                                      const auto sheet = current();
                                      if (sheet && sheet->viewState.isDismissible && sheet->onAction) {
                                          sheet->onAction(UninstallSheet::ViewAction::cancelTapped);
                                      }
                                  });
    return std::move(base).sheet(std::move(shown), [current] {
        // Asks again rather than relying on the binding's earlier answer; with no sheet, an empty
        // node is returned.
        const auto sheet = current();
        return sheet ? view(*sheet) : Node{};
    });
}

} // namespace mirelund::app
