/*
 * Exercises observers that note which Observed values their body reads and are evaluated again
 * when one of those changes. The first evaluation is made by hand; later ones are queued by the
 * scheduler on the main queue, so their effect shows only after the clock has run the ready work.
 * Each evaluation replaces the set of values watched. A Binding passes reads and writes on to the
 * member, so they count as reads and writes of that member.
 */
#include "Platform/Observation/Binding.h"
#include "Platform/Observation/Observed.h"
#include "Platform/Observation/Observer.h"
#include "Platform/Testing/ManualClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace mirelund::platform {
namespace {

// A model with two stored values and one derived from them.
class Model {
public:
    int minutes() const { return minutes_.get(); }
    const std::string& name() const { return name_.get(); }
    // Reads both values through their getters, so an observer that calls this is linked to both,
    // though the title itself is not stored or observed.
    std::string title() const { return name() + " " + std::to_string(minutes()); }
    void setMinutes(int value) { minutes_.set(value); }
    void setName(std::string value) { name_.set(std::move(value)); }
    Observed<int>& minutesMember() { return minutes_; }

private:
    Observed<int> minutes_{25};
    Observed<std::string> name_{"Focus"};
};

class ObservationTest : public ::testing::Test {
protected:
    testing::ManualClock clock;
    std::unique_ptr<SerialQueue> main = clock.makeQueue("main");
    ObservationScheduler scheduler{*main};
    Model model;
};

TEST_F(ObservationTest, ReevaluatesOncePerTurnAfterAChangeOfWhatItRead) {
    std::vector<std::string> rendered;
    Observer view(scheduler, [&] { rendered.push_back(model.title()); });
    // This first run creates the links; before it the view watches nothing and no change would
    // reach it.
    view.evaluate();
    ASSERT_EQ(rendered, std::vector<std::string>{"Focus 25"});

    // Several changes of both values in one turn: one evaluation, after the turn, seeing the last values.
    model.setMinutes(30);
    model.setName("Deep");
    model.setMinutes(45);
    EXPECT_EQ(rendered.size(), 1u) << "evaluation is never synchronous with the change";
    clock.runReady();
    EXPECT_EQ(rendered, (std::vector<std::string>{"Focus 25", "Deep 45"}));

    // An equal value, by whole-value ==, is no change.
    model.setMinutes(45);
    model.setName(std::string("Deep"));
    clock.runReady();
    EXPECT_EQ(rendered.size(), 2u);
}

TEST_F(ObservationTest, WatchesOnlyWhatTheLastEvaluationRead) {
    bool showName = true;
    int evaluations = 0;
    Observer view(scheduler, [&] {
        ++evaluations;
        if (showName) (void)model.name();
        else (void)model.minutes();
    });
    view.evaluate();
    model.setMinutes(1); // not read yet
    clock.runReady();
    EXPECT_EQ(evaluations, 1);

    showName = false;
    // The name is still watched from the last evaluation, so this change causes the run that reads
    // the minutes instead. From then on changes of the name go unnoticed.
    model.setName("Switch");
    clock.runReady();
    EXPECT_EQ(evaluations, 2);
    model.setName("No longer read");
    clock.runReady();
    EXPECT_EQ(evaluations, 2);
    model.setMinutes(2);
    clock.runReady();
    EXPECT_EQ(evaluations, 3);
}

TEST_F(ObservationTest, NestedObserversOwnTheirReads) {
    int outer = 0;
    int inner = 0;
    Observer child(scheduler, [&] {
        ++inner;
        (void)model.minutes();
    });
    Observer parent(scheduler, [&] {
        ++outer;
        (void)model.name();
        // What the child reads in here is linked to the child alone, so the parent does not come
        // to watch the minutes.
        child.evaluate();
        (void)model.name(); // read again after the child: still the parent's one link
    });
    parent.evaluate();
    // Only the child read the minutes: inner goes from 1 to 2 and outer stays at 1.
    model.setMinutes(5);
    clock.runReady();
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(inner, 2);
    // The parent runs again and evaluates the child by hand, so both counts rise by one.
    model.setName("Parent");
    clock.runReady();
    EXPECT_EQ(outer, 2);
    EXPECT_EQ(inner, 3);
}

TEST_F(ObservationTest, EveryObserverOfOneValueEvaluatesOnceInOneItem) {
    constexpr int kObservers = 100;
    std::vector<int> evaluations(kObservers, 0);
    std::vector<std::unique_ptr<Observer>> views;
    for (int index = 0; index < kObservers; ++index) {
        // The index is captured by value, because the loop variable is gone when the queued
        // evaluation runs.
        views.push_back(std::make_unique<Observer>(scheduler, [&, index] {
            ++evaluations[index];
            (void)model.minutes();
            (void)model.minutes();
        }));
        views.back()->evaluate();
    }
    // Destroying some, due or not, leaves the others linked.
    views[10].reset();
    model.setMinutes(1);
    views[20].reset();
    clock.runReady();
    for (int index = 0; index < kObservers; ++index) {
        SCOPED_TRACE(index);
        // Observer 10 was destroyed before the change and 20 after it, while due, so both stop at
        // their first evaluation. Reading the value twice does not make the others run twice.
        EXPECT_EQ(evaluations[index], index == 10 || index == 20 ? 1 : 2);
    }
}

TEST_F(ObservationTest, ABodyThatWritesWhatItReadsLetsOtherWorkRunBetweenItsEvaluations) {
    std::vector<std::string> order;
    Observer runaway(scheduler, [&] {
        order.push_back("evaluated at " + std::to_string(model.minutes()));
        if (model.minutes() < 27) model.setMinutes(model.minutes() + 1);
    });
    // This run sees 25 and writes 26, which queues an evaluation ahead of the other work. That one
    // writes 27 and is queued again behind the other work; at 27 the body stops writing.
    runaway.evaluate();
    main->post([&] { order.push_back("other work"); });
    clock.runReady();
    EXPECT_EQ(order, (std::vector<std::string>{"evaluated at 25", "evaluated at 26", "other work", "evaluated at 27"}));
}

TEST_F(ObservationTest, LinksEndWithEitherSide) {
    int evaluations = 0;
    auto value = std::make_unique<Observed<int>>(1);
    Observer view(scheduler, [&] {
        ++evaluations;
        // By the second evaluation the pointer is empty. That run must leave the view linked to
        // the minutes only, with nothing left pointing at the destroyed value.
        if (value) (void)value->get();
        (void)model.minutes();
    });
    view.evaluate();
    value->set(2);
    value.reset(); // destroyed while the observer that read it is due
    clock.runReady();
    EXPECT_EQ(evaluations, 2);
    model.setMinutes(3);
    clock.runReady();
    EXPECT_EQ(evaluations, 3);

    // An observer evaluated by hand while due is not evaluated again by the queue.
    model.setMinutes(4);
    // Evaluating by hand raises the count from 3 to 4 and settles the due evaluation, so the queue
    // adds no fifth.
    view.evaluate();
    clock.runReady();
    EXPECT_EQ(evaluations, 4);
}

TEST_F(ObservationTest, DueWorkIsDroppedWithTheScheduler) {
    int evaluations = 0;
    auto own = std::make_unique<ObservationScheduler>(*main);
    Observer view(*own, [&] {
        ++evaluations;
        (void)model.minutes();
    });
    view.evaluate();
    model.setMinutes(7);
    // The evaluation is already due at this point. The main queue and the view both live on, yet
    // the queued work must not run the body.
    own.reset();
    clock.runReady();
    EXPECT_EQ(evaluations, 1);
}

TEST_F(ObservationTest, ABindingReadsAndWritesThroughTheMember) {
    int evaluations = 0;
    auto minutes = Binding<int>::to(model.minutesMember());
    Observer control(scheduler, [&] {
        ++evaluations;
        (void)minutes.get();
    });
    control.evaluate();
    // 25 is the value the model starts with.
    minutes.set(25); // equal: no change
    clock.runReady();
    EXPECT_EQ(evaluations, 1);
    minutes.set(50);
    clock.runReady();
    EXPECT_EQ(model.minutes(), 50);
    EXPECT_EQ(evaluations, 2);
}

} // namespace
} // namespace mirelund::platform
