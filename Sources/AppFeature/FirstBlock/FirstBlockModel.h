#pragma once

// The guided first block: what to block, for how long, then the start. It sets up and starts the block through
// a popover model of its own (the launcher), so the lists and length chosen here are the stored selection the
// popover shows afterwards, and the start is the popover's own start with its question, filter question,
// replies and errors. Only the preset lengths are offered (and the stored one when it is none of them); the
// break pattern is left as stored. Reaching the start step asks the start question at once; cancelling it goes
// back to the lengths. Skip puts the guide off for good ("firstBlockDue" false).
//
// Main queue only. The step lives in memory for the life of the model; the view state is computed afresh from
// observed values on every read and never cached. A failed or unanswered start stays on the start step with
// the set-up model's error.

#include "AppFeature/Blocklists/BlocklistStore.h"
#include "AppFeature/FirstBlock/FirstBlockView.h"
#include "AppFeature/MenuBar/MenuBarContentViewModel.h"
#include "Platform/Observation/Observed.h"
#include "Platform/Preferences/Shared.h"
#include "Platform/Runtime/SequenceChecker.h"

#include <boost/asio/awaitable.hpp>

#include <memory>

namespace mirelund::app {

class FirstBlockModel : public std::enable_shared_from_this<FirstBlockModel> {
public:
    enum class Step { what, howLong, start };

    struct Settings {
        std::shared_ptr<MenuBarContentViewModel> launcher;
        std::shared_ptr<BlocklistStore> lists;
        platform::SharedValues& shared;
    };

    explicit FirstBlockModel(Settings settings);

    [[nodiscard]] Step step() const { return step_.get(); }
    [[nodiscard]] const std::shared_ptr<MenuBarContentViewModel>& launcher() const { return settings_.launcher; }
    [[nodiscard]] FirstBlockView::ViewState viewState(Date at) const;
    // Returns once the action, and what it asked of the launcher, has finished.
    [[nodiscard]] boost::asio::awaitable<void> perform(FirstBlockView::ViewAction action);

private:
    [[nodiscard]] bool selectionIsReady() const;
    [[nodiscard]] FirstBlockView::Lists listsContent() const;
    [[nodiscard]] FirstBlockView::Lengths lengthsContent(Date at) const;
    [[nodiscard]] FirstBlockView::Start startContent(Date at) const;
    [[nodiscard]] boost::asio::awaitable<void> next();
    [[nodiscard]] boost::asio::awaitable<void> back();

    Settings settings_;
    platform::Observed<Step> step_{Step::what};
    platform::Shared<std::optional<bool>> firstBlockDue_;
    platform::SequenceChecker mainQueueOnly_;
};

} // namespace mirelund::app
