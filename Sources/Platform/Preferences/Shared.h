#pragma once

// A model's handle on a shared value: a preference kept in the preferences domain, or a value kept in process
// memory, declared once (SharedKey.h) and read and written like a plain property. Every holder of the same
// declaration shares one value under one lock; a read made while an observer evaluates is observed, and a
// change (by any holder, thread or process) re-evaluates the observers that read it. See SharedValues.h.
//
//     Shared<double> duration(sharedValues, selectedDuration);   // a PreferenceKey<double>
//     duration.set(3600.0);                                       // stored; observers of it evaluate again
//     auto seconds = duration.get();                              // 3600.0 here and in every other holder
//
// Copies share the value. The domain and the main queue behind the SharedValues must outlive the handle.

#include "Platform/Observation/Binding.h"
#include "Platform/Preferences/SharedValues.h"

namespace mirelund::platform {

template <class Value>
class Shared {
public:
    Shared(SharedValues& values, const PreferenceKey<Value>& key) : storage_(values.storage(key)) {}
    Shared(SharedValues& values, const MemoryKey<Value>& key) : storage_(values.storage(key)) {}

    [[nodiscard]] Value get() const { return storage_->get(); }
    void set(Value value) const { storage_->set(std::move(value)); }
    // Changes the value under its lock, so that no other holder's write falls between reading and writing.
    template <class Change>
    void withLock(Change&& change) const {
        storage_->withLock(std::forward<Change>(change));
    }

    [[nodiscard]] Binding<Value> binding() const {
        return Binding<Value>([storage = storage_] { return storage->get(); },
                              [storage = storage_](Value value) { storage->set(std::move(value)); });
    }

private:
    std::shared_ptr<SharedStorage<Value>> storage_;
};

} // namespace mirelund::platform
