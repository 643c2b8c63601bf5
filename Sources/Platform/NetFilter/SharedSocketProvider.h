#pragma once

// A provider in front of another, for flows whose socket several processes hold (inherited, or passed over a
// Unix socket): the kernel keeps no record of which of them sends, so the flow is judged once for each other
// holder, given as its source app beside the process the flow was named by, and the strictest verdict
// stands: dropped if any holder's app is blocked, watched if any is watched. Everything else is passed on as
// it is. Not synchronised: the other holders are set and taken on the thread that hands flows over, which
// sets them right before the flow they belong to.

#include "Platform/NetFilter/NetFilter.h"

#include <vector>

namespace mirelund::platform {

class SharedSocketProvider final : public FilterProvider {
public:
    // `provider` must outlive this.
    explicit SharedSocketProvider(FilterProvider& provider) : provider_(provider) {}

    // The audit tokens of the other holders of the next new flow's socket; taken by that flow.
    void setSharers(std::vector<std::vector<std::byte>> sharers) { sharers_ = std::move(sharers); }

    void startFilter(FilterCompletion completion) override { provider_.startFilter(std::move(completion)); }
    void stopFilter(FilterStopReason reason, std::move_only_function<void()> completion) override {
        provider_.stopFilter(reason, std::move(completion));
    }
    [[nodiscard]] NewFlowVerdict handleNewFlow(const FilterFlow& flow) override;
    [[nodiscard]] DataVerdict handleInboundData(const FilterFlow& flow, std::size_t offset,
                                                std::span<const std::byte> bytes) override {
        return provider_.handleInboundData(flow, offset, bytes);
    }
    [[nodiscard]] DataVerdict handleOutboundData(const FilterFlow& flow, std::size_t offset,
                                                 std::span<const std::byte> bytes) override {
        return provider_.handleOutboundData(flow, offset, bytes);
    }
    [[nodiscard]] DataVerdict handleInboundDataComplete(const FilterFlow& flow) override {
        return provider_.handleInboundDataComplete(flow);
    }
    [[nodiscard]] DataVerdict handleOutboundDataComplete(const FilterFlow& flow) override {
        return provider_.handleOutboundDataComplete(flow);
    }

private:
    FilterProvider& provider_;
    std::vector<std::vector<std::byte>> sharers_;
};

} // namespace mirelund::platform
