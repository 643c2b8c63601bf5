#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace mirelund::app {

// One value built on first use. Used on the main queue only, so it needs no lock.
template <class T>
class MainActorBox {
public:
    explicit MainActorBox(std::function<std::unique_ptr<T>()> make) : make_(std::move(make)) {}

    [[nodiscard]] T& value() {
        if (!stored_) stored_ = make_();
        return *stored_;
    }

private:
    std::function<std::unique_ptr<T>()> make_;
    std::unique_ptr<T> stored_;
};

} // namespace mirelund::app
