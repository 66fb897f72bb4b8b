#pragma once

#include <functional>
#include <memory>

#include "suggestions/OverlayPanel.h"

namespace qm {

// The suggestion panel, made when it is first needed instead of at start: its
// window and the fonts it lays out with cost tens of milliseconds that the
// keyboard listener would otherwise wait behind. The application makes it
// ahead with prepare() on the first main-loop turn after start, so that the
// first suggestion does not wait for it either; a call that comes sooner
// makes it there and then. Main thread only, as the panel is.
class LazyOverlayPanel final : public OverlayPanel {
public:
    using Factory = std::function<std::shared_ptr<OverlayPanel>()>;

    explicit LazyOverlayPanel(Factory make);

    // Makes the panel now unless it is made already.
    void prepare();
    bool isMade() const { return panel_ != nullptr; }

    void setSuggestions(std::vector<SuggestionModel> suggestions, int activeIndex,
                        SelectionHandler selectionHandler) override;
    void show(const Rect& caret) override;
    // A panel not made yet shows nothing: there is nothing to hide.
    void hide() override;
    const SuggestionViewModel* content() const override { return panel_ ? panel_->content() : nullptr; }

private:
    OverlayPanel& panel();

    Factory make_;
    std::shared_ptr<OverlayPanel> panel_;
};

}  // namespace qm
