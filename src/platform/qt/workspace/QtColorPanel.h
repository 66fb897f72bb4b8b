#pragma once

#include <optional>
#include <vector>

#include <QColor>
#include <QColorDialog>
#include <QPointer>

#include "platform/workspace/ColorPanel.h"

namespace qm {

// The colour panel on this desktop: one Qt colour dialog, made on first use,
// kept on top and never modal. While continuous, each colour the user moves
// through is reported; OK reports the colour chosen. Closing the dialog
// (Cancel, Esc, the window's close button) chooses nothing: when colours were
// reported while it was open, the colour it opened at is reported once more, so
// the receiver ends where it started. Colours set by the program are never
// reported. The swatches take the first places of the dialog's basic colours.
// GUI thread only.
class QtColorPanel final : public ColorPanel {
public:
    QtColorPanel();
    ~QtColorPanel() override;
    QtColorPanel(const QtColorPanel&) = delete;
    QtColorPanel& operator=(const QtColorPanel&) = delete;

    void setColor(const Color& color) override;
    std::optional<Color> deviceRGBColor() const override;
    void setAction(Action action) override;
    void setContinuous(bool continuous) override;
    void setSwatches(const std::vector<Color>& colors) override;
    void makeKeyAndOrderFront() override;

    // The dialog, once made (for tests and the window list).
    QColorDialog* dialog() const { return dialog_; }

private:
    QColorDialog& ensureDialog();
    void report();
    void closedWithoutChoice();

    QPointer<QColorDialog> dialog_;
    Action action_;
    bool continuous_ = false;
    bool settingColor_ = false;
    // The colour the dialog opened at, and whether anything was reported since.
    QColor openedAt_;
    bool reportedSinceOpened_ = false;
    // The dialog's own basic colours, put back where swatches no longer cover them.
    std::vector<QColor> ownBasicColors_;
};

}  // namespace qm
