/*
 * Forwards each panel call to a panel the factory builds on first use, except hide(), which never
 * builds it.
 */
#include "app/LazyOverlayPanel.h"

#include <stdexcept>
#include <utility>

namespace qm {

LazyOverlayPanel::LazyOverlayPanel(Factory make) : make_(std::move(make))
{
    if (!make_) {
        throw std::invalid_argument("LazyOverlayPanel: nothing to make the panel with");
    }
}

void LazyOverlayPanel::prepare()
{
    (void)panel();
}

OverlayPanel& LazyOverlayPanel::panel()
{
    if (!panel_) {
        panel_ = make_();
        // A factory returning null throws, and panel_ stays null, so the next call asks the
        // factory again.
        if (!panel_) {
            throw std::logic_error("LazyOverlayPanel: the factory made no panel");
        }
    }
    return *panel_;
}

void LazyOverlayPanel::setSuggestions(std::vector<SuggestionModel> suggestions, int activeIndex,
                                      SelectionHandler selectionHandler)
{
    panel().setSuggestions(std::move(suggestions), activeIndex, std::move(selectionHandler));
}

void LazyOverlayPanel::show(const Rect& caret)
{
    panel().show(caret);
}

void LazyOverlayPanel::hide()
{
    // Tests panel_ directly instead of calling panel(), so hiding never builds the panel.
    if (panel_) {
        panel_->hide();
    }
}

}  // namespace qm
