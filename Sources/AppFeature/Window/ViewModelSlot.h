#pragma once

// A model a view makes for itself the first time its state is needed and keeps for the view's lifetime. Kept
// as the view's private state: the slot made at the view's first evaluation is the one kept, and later
// evaluations' slots, never asked, make nothing.
//
//     auto model = context.state("model", ViewModelSlot<NowModel>::make([=] { return makeModel(); })).get()->model();

#include <functional>
#include <memory>

namespace mirelund::app {

template <class Model>
class ViewModelSlot {
public:
    [[nodiscard]] static std::shared_ptr<ViewModelSlot> make(std::function<std::shared_ptr<Model>()> factory) {
        return std::make_shared<ViewModelSlot>(std::move(factory));
    }
    explicit ViewModelSlot(std::function<std::shared_ptr<Model>()> factory) : factory_(std::move(factory)) {}

    [[nodiscard]] const std::shared_ptr<Model>& model() {
        if (!model_) model_ = factory_();
        return model_;
    }

private:
    std::function<std::shared_ptr<Model>()> factory_;
    std::shared_ptr<Model> model_;
};

} // namespace mirelund::app
