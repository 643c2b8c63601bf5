#pragma once

// Panels as browser windows of this application's own: each panel is a kiosk window of Chromium (BrowserWindows)
// on the cover's page, opened on its screen when the panel is made, and from the moment its window appears
// kept above other windows, full screen, out of taskbars and pagers (X11WindowServer::placeAbove). Ordering
// out iconifies it; ordering front and making it key activate it. A panel whose browser ends while it is not
// closed (a person's key, a crash) is opened again, so a cover cannot be shut from its own window.
//
// Main queue only; `windows` and `server` must outlive the panels.

#include "Platform/AppHost/BrowserWindows.h"
#include "Platform/Runtime/SequenceChecker.h"
#include "Platform/WindowServer/X11WindowServer.h"

#include <functional>
#include <memory>
#include <string>

namespace mirelund::platform {

class BrowserPanels final : public PanelMaker {
public:
    // `page` gives the cover page's address at the time a panel opens; nothing while the page is not served.
    BrowserPanels(std::shared_ptr<BrowserWindows> windows, std::shared_ptr<X11WindowServer> server,
                  std::function<std::optional<std::string>()> page, Logger log);
    ~BrowserPanels() override;

    [[nodiscard]] std::unique_ptr<PanelWindow> makePanel(const ScreenFrame& screen, std::size_t index) override;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    SequenceChecker mainQueueOnly_;
};

} // namespace mirelund::platform
