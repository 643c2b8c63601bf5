/*
 * Checks the registry that makes and keeps dependency values, using small keys declared here with
 * different sets of forms. The tests follow a value from the choice of its form by context,
 * through overrides in a scope and sharing on the main queue, to its release. The counter
 * valuesMade is shared between tests, so a test that relies on it sets it to 0 first. A last test
 * covers the reporting of issues to a log.
 */
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/TestRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirelund::platform {
namespace {

using testing::CaptureLogSink;

// How many times each key's form was made, to show that the registry keeps what it made.
int valuesMade = 0;

struct AllForms {
    using Value = std::string;
    static Value liveValue(const DependencyValues&) { return ++valuesMade, "live"; }
    static Value testValue(const DependencyValues&) { return ++valuesMade, "test"; }
    static Value previewValue(const DependencyValues&) { return ++valuesMade, "preview"; }
};
// Has no test form, so a test context gets "preview" from it, the next form towards the live one.
struct LiveAndPreview {
    using Value = std::string;
    static Value liveValue(const DependencyValues&) { return "live"; }
    static Value previewValue(const DependencyValues&) { return "preview"; }
};
struct LiveOnly {
    using Value = std::string;
    static Value liveValue(const DependencyValues&) { return "live"; }
};
constexpr Dependency<AllForms> allForms;
constexpr Dependency<LiveOnly> liveOnly;

// A shared model that reads another key when it is made.
struct Model {
    std::string madeWith;
};
struct ModelKey {
    // Marks the value as one model for all scopes, whose first read must happen on the main queue.
    static constexpr bool isShared = true;
    using Value = std::shared_ptr<Model>;
    // Reads through the registry it is given, so an override in the first reader's scope ends up
    // in madeWith.
    static Value liveValue(const DependencyValues& values) { return std::make_shared<Model>(values[liveOnly]); }
};
constexpr Dependency<ModelKey> model;

// A value that holds the registry it was made from, as the live clients do, and reads it again as it goes.
struct Holding {
    DependencyValues values;
    // Runs while release() is freeing the kept values, so the registry must bear being read in the
    // middle of its own release.
    ~Holding() { (void)values[liveOnly]; }
};
struct HoldingKey {
    using Value = std::shared_ptr<Holding>;
    // Copying the registry into a value that the registry keeps makes a cycle, which release() has
    // to break.
    static Value liveValue(const DependencyValues& values) { return std::make_shared<Holding>(values); }
};
constexpr Dependency<HoldingKey> holding;

// The test registry, with tasks given as plain functions.
struct Registry : testing::TestRegistry {
    // Runs `read` as a task of the main queue, where shared models are made.
    template <class Read>
    auto onMain(Read read) {
        // The lambda captures nothing and takes the function as a parameter, because a coroutine's
        // parameters move into its frame while captures stay behind in the lambda object. The
        // qualified name calls the base's version; without it this function would call itself.
        return TestRegistry::onMain(
            [](Read reading) -> boost::asio::awaitable<decltype(read())> { co_return reading(); }(std::move(read)));
    }
};

TEST(DependencyValues, EachContextGetsItsOwnFormOrFallsBackTowardsTheLiveOne) {
    const struct {
        DependencyContext context;
        std::vector<std::string> expected; // of AllForms, LiveAndPreview, LiveOnly
    } cases[] = {
        {DependencyContext::live, {"live", "live", "live"}},
        {DependencyContext::preview, {"preview", "preview", "live"}},
        {DependencyContext::test, {"test", "preview", "live"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.context));
        // A new registry for each context, so no form kept from the previous case can answer.
        Registry registry;
        const auto values = registry.values(c.context);
        EXPECT_EQ((std::vector<std::string>{values.get<AllForms>(), values.get<LiveAndPreview>(), values[liveOnly]}),
                  c.expected);
    }
}

TEST(DependencyValues, AValuePutInPlaceHoldsForItsScopeAndTheKeysOwnFormIsMadeOnceForAll) {
    Registry registry;
    valuesMade = 0;
    const auto values = registry.values(DependencyContext::live);
    const auto scoped = values.with(allForms, "put in place");
    EXPECT_EQ(scoped[allForms], "put in place");
    EXPECT_EQ(valuesMade, 0) << "a value put in place is not made";
    EXPECT_EQ(values[allForms], "live");
    const auto copy = values;
    EXPECT_EQ(copy[allForms], "live");
    EXPECT_EQ(scoped.with(liveOnly, "other")[allForms], "put in place") << "a scope inside a scope keeps its outer";
    // Just the read through `values` made anything: the copy found the form already kept, and both
    // scopes had the override.
    EXPECT_EQ(valuesMade, 1);
}

TEST(DependencyValues, ASharedModelIsMadeOnceOnTheMainQueueWithTheDependenciesOfItsFirstReader) {
    Registry registry;
    const auto values = registry.values(DependencyContext::test);
    const auto first = registry.onMain([&] { return values.with(liveOnly, "first scope")[model]; });
    // The second scope's override comes too late: the model already exists and is returned as it
    // was made.
    const auto second = registry.onMain([&] { return values.with(liveOnly, "second scope")[model]; });
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->madeWith, "first scope");
    EXPECT_EQ(values[model], first) << "once made, it may be read anywhere";
    const auto injected = std::make_shared<Model>();
    // An override wins even over a shared model that has already been made.
    EXPECT_EQ(values.with(model, injected)[model], injected);
}

TEST(DependencyValues, ReleasingFreesWhatHoldsTheRegistryAndKeepsNothingAfter) {
    Registry registry;
    const auto values = registry.values(DependencyContext::live);
    // Made through a scope but kept by the registry beneath it, so releasing `values` frees it
    // too. The weak pointer watches it without keeping it alive.
    std::weak_ptr<Holding> held = values.with(allForms, "scoped")[holding];
    ASSERT_FALSE(held.expired()) << "kept by the registry";
    valuesMade = 0;
    values.release();
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(values[allForms], "live");
    EXPECT_EQ(values[allForms], "live");
    EXPECT_EQ(valuesMade, 2) << "nothing is kept once released";
}

TEST(DependencyValuesDeathTest, ASharedModelFirstReadOffTheMainQueueStopsTheProgram) {
    Registry registry;
    const auto values = registry.values(DependencyContext::live);
    // The empty pattern accepts any output, so what is tested is that the program dies, not what
    // it prints.
    EXPECT_DEATH((void)values[model], "");
}

TEST(IssueReporter, WritesEachIssueAtFaultLevel) {
    auto sink = std::make_shared<CaptureLogSink>();
    reportingTo(Logger(sink, "tests", "issues"))(unimplementedIssue("SessionDoorbellClient.rings"));
    EXPECT_EQ(sink->messages(LogLevel::fault),
              std::vector<std::string>{"Unimplemented: 'SessionDoorbellClient.rings'"});
}

} // namespace
} // namespace mirelund::platform
