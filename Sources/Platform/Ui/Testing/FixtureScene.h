#pragma once

// A scene of some two hundred nodes over two observed models, shared by the host's tests and benchmarks and
// by the renderers' tests: a header that shows the timer's minutes (and runs a task keyed to them), controls
// that change the models and open a details sheet, and one row per list with its selection.
//
//     FixtureModels models(taskQueue);
//     models.lists.setNames(fixtureListNames(24));
//     ViewHost host(mainQueue, taskQueue, clock, logger, {}, fixtureScene(models));
//     host.start();
//     models.timer.setMinutes(30);   // re-evaluates the header alone
//
// Only the header reads the minutes, only the list section reads the names and the selection, and each row is
// given its name and whether it is selected; the models must outlive the host.

#include "Platform/Observation/Observed.h"
#include "Platform/Ui/Node.h"

#include <optional>
#include <string>
#include <vector>

namespace mirelund::platform {
class TaskQueue;
}

namespace mirelund::platform::ui::testing {

class FixtureTimer {
public:
    [[nodiscard]] int minutes() const { return minutes_.get(); }
    void setMinutes(int value) { minutes_.set(value); }
    [[nodiscard]] bool isRunning() const { return running_.get(); }
    void setRunning(bool value) { running_.set(value); }

private:
    Observed<int> minutes_{25};
    Observed<bool> running_{false};
};

class FixtureLists {
public:
    [[nodiscard]] const std::vector<std::string>& names() const { return names_.get(); }
    void setNames(std::vector<std::string> names) { names_.set(std::move(names)); }
    [[nodiscard]] const std::optional<std::string>& selected() const { return selected_.get(); }
    void select(std::optional<std::string> name) { selected_.set(std::move(name)); }

private:
    Observed<std::vector<std::string>> names_;
    Observed<std::optional<std::string>> selected_;
};

// What the header's task did: the minutes it was started for, and how many were cancelled.
struct FixtureTaskLog {
    std::vector<int> startedFor;
    int cancelled = 0;
};

struct FixtureModels {
    explicit FixtureModels(const TaskQueue& taskQueue) : tasks(taskQueue) {}
    const TaskQueue& tasks;
    FixtureTimer timer;
    FixtureLists lists;
    FixtureTaskLog taskLog;
    Observed<std::string> note;
    int detailsOpened = 0;
};

// "List 1" ... "List <count>".
[[nodiscard]] std::vector<std::string> fixtureListNames(int count);
[[nodiscard]] Node fixtureScene(FixtureModels& models);
// The number of nodes in a shown tree, counting every node once.
[[nodiscard]] std::size_t nodeCount(const Node& node);

} // namespace mirelund::platform::ui::testing
