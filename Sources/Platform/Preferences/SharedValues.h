#pragma once

// The process's shared values: one storage per declared key, made at first use and shared by every holder.
// Models hold them through Shared<Value> (Shared.h), which is the interface to use; this header is the
// machinery behind it.
//
// - Each value sits under a lock of its own; reads and writes may come from any thread.
// - A write of a value equal to the current one (whole-value ==) changes nothing. Any other write is seen by
//   every holder at once, is stored in the domain (a failure is logged, and the value stays in memory), and
//   re-evaluates the observers that read the value (Observer.h), on the main queue: at once from the main
//   queue's own work, in a posted item from elsewhere.
// - A change of the domain that did not come from here (another process) is read into the value and observed
//   the same way; a change to an equal value tells no one.
// - A key is declared once: asking for one name with two value types is a fault and ends the process.
//
// The domain and `mainQueue` must outlive this object; storages handed out keep only what they need.

#include "Platform/Log/Logger.h"
#include "Platform/Observation/ObservationTracking.h"
#include "Platform/Preferences/PreferencesDomain.h"
#include "Platform/Preferences/SharedKey.h"
#include "Platform/Runtime/SerialQueue.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>

namespace mirelund::platform {

class SharedStorageBase : public std::enable_shared_from_this<SharedStorageBase> {
public:
    SharedStorageBase(SerialQueue& mainQueue, const std::type_info& type) : mainQueue_(mainQueue), type_(type) {}
    virtual ~SharedStorageBase() = default;
    SharedStorageBase(const SharedStorageBase&) = delete;
    SharedStorageBase& operator=(const SharedStorageBase&) = delete;

    [[nodiscard]] const std::type_info& type() const { return type_; }
    // The domain changed this key from outside.
    virtual void reload() = 0;

protected:
    // Records a read for the observer evaluating on this thread.
    void accessed() { source_.accessed(); }
    // Tells the observers, on the main queue.
    void changed();

private:
    SerialQueue& mainQueue_;
    const std::type_info& type_;
    ObservationSource source_; // main queue only
};

template <class Value>
class SharedStorage final : public SharedStorageBase {
public:
    // A storage kept in `domain` under `key` (domain and logger given), or in memory (neither).
    SharedStorage(SerialQueue& mainQueue, std::string name, Value defaultValue, PreferencesDomain* domain,
                  typename PreferenceKey<Value>::Encode encode, typename PreferenceKey<Value>::Decode decode,
                  std::optional<Logger> log)
        : SharedStorageBase(mainQueue, typeid(Value)), name_(std::move(name)), default_(std::move(defaultValue)),
          domain_(domain), encode_(encode), decode_(decode), log_(std::move(log)), value_(stored()) {}

    [[nodiscard]] Value get() {
        accessed();
        std::lock_guard lock(mutex_);
        return value_;
    }

    void set(Value value) {
        withLock([&](Value& current) { current = std::move(value); });
    }

    // Runs `change` on the value under its lock; stores and tells what it left when that differs.
    template <class Change>
    void withLock(Change&& change) {
        {
            std::lock_guard lock(mutex_);
            Value next = value_;
            change(next);
            if (next == value_) return;
            value_ = std::move(next);
            store();
        }
        changed();
    }

    void reload() override {
        {
            std::lock_guard lock(mutex_);
            Value next = stored();
            if (next == value_) return;
            value_ = std::move(next);
        }
        changed();
    }

private:
    // The domain's value, or the default when it holds none that decodes.
    Value stored() const {
        if (!domain_) return default_;
        auto json = domain_->value(name_);
        if (!json) return default_;
        auto decoded = decode_(*json);
        return decoded ? std::move(*decoded) : default_;
    }

    void store() {
        if (!domain_) return;
        auto written = domain_->setValue(name_, encode_(value_));
        if (!written && log_)
            log_->error("could not store the preference " + name_ + ": " + written.error().describe());
    }

    const std::string name_;
    const Value default_;
    PreferencesDomain* const domain_;
    const typename PreferenceKey<Value>::Encode encode_;
    const typename PreferenceKey<Value>::Decode decode_;
    const std::optional<Logger> log_;
    std::mutex mutex_;
    Value value_;
};

class SharedValues {
public:
    SharedValues(PreferencesDomain& domain, SerialQueue& mainQueue, Logger log);
    ~SharedValues();
    SharedValues(const SharedValues&) = delete;
    SharedValues& operator=(const SharedValues&) = delete;

    template <class Value>
    [[nodiscard]] std::shared_ptr<SharedStorage<Value>> storage(const PreferenceKey<Value>& key) {
        return typed<Value>(preferences_, key.name, [&] {
            return std::make_shared<SharedStorage<Value>>(mainQueue_, std::string(key.name), key.defaultValue, &domain_,
                                                          key.encode, key.decode, log_);
        });
    }

    template <class Value>
    [[nodiscard]] std::shared_ptr<SharedStorage<Value>> storage(const MemoryKey<Value>& key) {
        return typed<Value>(memory_, key.name, [&] {
            return std::make_shared<SharedStorage<Value>>(mainQueue_, std::string(key.name), key.defaultValue, nullptr,
                                                          nullptr, nullptr, std::nullopt);
        });
    }

private:
    using Storages = std::map<std::string, std::shared_ptr<SharedStorageBase>, std::less<>>;

    template <class Value, class Make>
    std::shared_ptr<SharedStorage<Value>> typed(Storages& storages, std::string_view name, Make&& make) {
        std::shared_ptr<SharedStorageBase> storage;
        {
            std::lock_guard lock(mutex_);
            auto found = storages.find(name);
            if (found == storages.end()) found = storages.emplace(std::string(name), make()).first;
            storage = found->second;
        }
        if (storage->type() != typeid(Value)) declaredTwice(name);
        return std::static_pointer_cast<SharedStorage<Value>>(storage);
    }

    [[noreturn]] void declaredTwice(std::string_view name) const;
    void domainChanged(const std::vector<std::string>& keys);

    PreferencesDomain& domain_;
    SerialQueue& mainQueue_;
    Logger log_;
    std::mutex mutex_;
    Storages preferences_;
    Storages memory_;
    Cancellable subscription_;
};

} // namespace mirelund::platform
