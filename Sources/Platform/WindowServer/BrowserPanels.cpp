#include "Platform/WindowServer/BrowserPanels.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace mirelund::platform {

struct BrowserPanels::Shared {
    std::shared_ptr<BrowserWindows> windows;
    std::shared_ptr<X11WindowServer> server;
    std::function<std::optional<std::string>()> page;
    Logger log;
    HostObservation clientList;
    int nextPanel = 0;
    // Each live panel's way to find its window once it appears.
    std::map<int, std::function<void()>> settles;
};

namespace {

class BrowserPanel final : public PanelWindow {
public:
    BrowserPanel(std::shared_ptr<BrowserPanels::Shared> shared, int number, std::size_t index, ScreenFrame screen)
        : shared_(std::move(shared)), number_(number), index_(index), screen_(screen) {
        shared_->settles.emplace(number_, [this] { settle(); });
        open();
    }
    ~BrowserPanel() override {
        shared_->settles.erase(number_);
        close();
    }

    void orderFront() override {
        wantsFront_ = true;
        if (auto window = find()) shared_->server->raise(*window);
    }
    void orderOut() override {
        wantsFront_ = false;
        if (auto window = find()) shared_->server->iconify(*window);
    }
    void makeKey() override {
        if (auto window = find()) shared_->server->raise(*window);
    }
    [[nodiscard]] bool isKey() override {
        const auto window = find();
        return window && shared_->server->keyWindow() == window;
    }
    [[nodiscard]] std::optional<WindowNumber> windowNumber() override { return find(); }
    [[nodiscard]] ScreenFrame screen() const override { return screen_; }
    void close() override {
        if (closed_) return;
        closed_ = true;
        shared_->windows->close(identifier_);
    }

private:
    void open() {
        const auto page = shared_->page();
        if (!page) return shared_->log.error("no cover page to show");
        // A window of the previous set may still be ending under the plain name; two names per screen keep the
        // browser profiles they need few.
        identifier_ = fmt::format("cover-{}", index_);
        const auto ending = shared_->windows->openWindows();
        if (std::ranges::find(ending, identifier_) != ending.end()) identifier_ += "-b";
        window_.reset();
        const BrowserWindowRequest request{
            .identifier = identifier_,
            .url = *page,
            .size = WindowSize{screen_.width, screen_.height},
            .position = WindowPoint{screen_.x, screen_.y},
            .kiosk = true,
        };
        auto opened = shared_->windows->open(request, [weak = std::weak_ptr<bool>(alive_), this] {
            if (weak.expired() || closed_) return;
            shared_->log.notice(fmt::format("cover {} ended by itself: opened again", identifier_));
            open();
        });
        if (!opened)
            shared_->log.error(fmt::format("cover {} cannot open: {}", identifier_, opened.error().describe()));
    }

    [[nodiscard]] std::optional<WindowNumber> find() {
        if (window_) return window_;
        const auto process = shared_->windows->processOf(identifier_);
        if (!process) return std::nullopt;
        const auto windows = shared_->server->windowsOfProcess(*process);
        if (windows.empty()) return std::nullopt;
        window_ = windows.front();
        shared_->server->placeAbove(*window_, screen_);
        return window_;
    }

    // Its window appeared: it takes the place asked of the panel meanwhile.
    void settle() {
        if (window_ || closed_) return;
        const auto window = find();
        if (!window) return;
        if (wantsFront_) shared_->server->raise(*window);
        else shared_->server->iconify(*window);
    }

    std::shared_ptr<BrowserPanels::Shared> shared_;
    int number_;
    std::size_t index_;
    ScreenFrame screen_;
    std::string identifier_;
    std::optional<WindowNumber> window_;
    bool wantsFront_ = false;
    bool closed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

BrowserPanels::BrowserPanels(std::shared_ptr<BrowserWindows> windows, std::shared_ptr<X11WindowServer> server,
                             std::function<std::optional<std::string>()> page, Logger log)
    : shared_(std::make_shared<Shared>(std::move(windows), std::move(server), std::move(page), std::move(log))) {
    shared_->clientList = shared_->server->observeClientList([weak = std::weak_ptr(shared_)] {
        auto shared = weak.lock();
        if (!shared) return;
        auto settles = shared->settles;
        for (const auto& [number, settle] : settles) settle();
    });
}

BrowserPanels::~BrowserPanels() { shared_->clientList = {}; }

std::unique_ptr<PanelWindow> BrowserPanels::makePanel(const ScreenFrame& screen, std::size_t index) {
    mainQueueOnly_.check();
    return std::make_unique<BrowserPanel>(shared_, shared_->nextPanel++, index, screen);
}

} // namespace mirelund::platform
