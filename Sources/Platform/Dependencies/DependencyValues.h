#pragma once

#include "Platform/Dependencies/IssueReporter.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Runtime/TaskQueue.h"

#include <any>
#include <concepts>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>

namespace mirelund::platform {

class DependencyValues;

// Which forms of the keys a registry hands out: the running program's, a test's, or a preview's.
enum class DependencyContext { live, test, preview };

// A key names one dependency and says how its value is made in each context: `Value` is what readers get,
// `liveValue` makes it in the running program, and the optional `testValue` and `previewValue` make the test
// and preview forms. A key that declares no test form falls back on its preview form, and one that declares no
// preview form on its live form. A key with `static constexpr bool isShared = true` is a shared model: its
// value is made on the main queue only (its readers are bound to it) and the first read there is fatal
// elsewhere. Every maker is handed the registry, so what it builds reads its own dependencies from the same
// context.
template <class K>
concept DependencyKey = requires(const DependencyValues& values) {
    typename K::Value;
    { K::liveValue(values) } -> std::convertible_to<typename K::Value>;
};

// The named accessor of a key, so that readers write `values[appBuild]` and `values.with(appBuild, "12")`.
template <DependencyKey K>
struct Dependency {
    using Key = K;
};

// The dependency registry: hands each reader the value of a key in the current context. A value put in place
// for a scope (`with`) wins over the key's own form within that scope, which is the copy of the registry it
// returns. Otherwise the key's form for the context is made at its first read and kept for the life of the
// registry, which every copy shares: all readers of a key, in any scope, get the same value, and so the same
// instance of a shared model, made with the dependencies of whichever scope read it first. Reading never fails.
//
// Copies may be read from any thread; a shared model's first read must be made on the main queue. A maker is
// not run under a lock, so it may read other keys; should two threads make a value at once, the first stored
// is the one every reader gets.
class DependencyValues {
public:
    struct Settings {
        DependencyContext context = DependencyContext::live;
        SerialQueue& mainQueue;    // shared models are made here
        const TaskQueue& main;     // its tasks
        IssueReporter reportIssue; // required
    };

    explicit DependencyValues(Settings settings);

    [[nodiscard]] DependencyContext context() const { return core_->context; }
    [[nodiscard]] const TaskQueue& main() const { return core_->main; }
    [[nodiscard]] SerialQueue& mainQueue() const { return core_->mainQueue; }
    [[nodiscard]] const IssueReporter& issueReporter() const { return core_->reportIssue; }
    void reportIssue(std::string_view issue) const { core_->reportIssue(issue); }

    template <DependencyKey K>
    [[nodiscard]] typename K::Value get() const {
        using Value = typename K::Value;
        if (auto put = overrides_.find(typeid(K)); put != overrides_.end()) return std::any_cast<Value>(put->second);
        if (auto kept = core_->kept(typeid(K))) return std::any_cast<Value>(*kept);
        if constexpr (requires { requires K::isShared; }) requireMainQueue();
        return std::any_cast<Value>(core_->keep(typeid(K), std::any(Value(make<K>()))));
    }
    template <DependencyKey K>
    [[nodiscard]] typename K::Value operator[](Dependency<K>) const {
        return get<K>();
    }

    // Frees every value the registry keeps, in every copy, and keeps none made from now on (each read then makes
    // its own). What a maker builds often holds the registry it was handed, so the kept values and the registry
    // hold each other: the program that made the registry calls this once it is done with it, or nothing kept is
    // ever freed. The values are freed outside the registry's lock, so a destructor may read it.
    void release() const;

    // A copy whose reads of the key give `value`; the registry's kept values stay shared.
    template <DependencyKey K>
    [[nodiscard]] DependencyValues with(Dependency<K>, typename K::Value value) const {
        auto scoped = *this;
        scoped.overrides_.insert_or_assign(typeid(K), std::any(std::move(value)));
        return scoped;
    }

private:
    struct Core {
        DependencyContext context;
        SerialQueue& mainQueue;
        const TaskQueue& main;
        IssueReporter reportIssue;
        mutable std::mutex mutex;
        std::map<std::type_index, std::any> values;
        bool released = false;

        [[nodiscard]] std::optional<std::any> kept(std::type_index key) const;
        // Keeps `value` unless a value is kept already; gives the kept one.
        [[nodiscard]] std::any keep(std::type_index key, std::any value);
    };

    template <class K>
    [[nodiscard]] typename K::Value make() const {
        switch (core_->context) {
        case DependencyContext::test:
            if constexpr (requires { K::testValue(*this); }) return K::testValue(*this);
            [[fallthrough]];
        case DependencyContext::preview:
            if constexpr (requires { K::previewValue(*this); }) return K::previewValue(*this);
            [[fallthrough]];
        case DependencyContext::live: break;
        }
        return K::liveValue(*this);
    }

    // Reports and stops the program: a shared model made off its queue would race with every reader.
    void requireMainQueue() const;

    std::shared_ptr<Core> core_;
    std::map<std::type_index, std::any> overrides_;
};

} // namespace mirelund::platform
