/*
 * Paints one dot per onboarding step in a centred row. The current step's dot is gold and sits in
 * a wider slot; the others are faint grey. setCurrentStep repaints only on a change, and a step
 * outside 1 to stepCount leaves every dot grey.
 */
#include "onboarding/views/ProgressDotsView.h"

#include <QPainter>

#include "onboarding/OnboardingViewModel.h"
#include "onboarding/views/OnboardingStyle.h"

namespace qm {

namespace {

constexpr int kDotSpacing = 8;
constexpr int kDot = 6;
constexpr int kCurrentSlot = 16;

}  // namespace

ProgressDotsView::ProgressDotsView(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ProgressDotsView::setCurrentStep(int step)
{
    if (step != step_) {
        step_ = step;
        update();
    }
}

QSize ProgressDotsView::sizeHint() const
{
    const int steps = OnboardingViewModel::stepCount;
    // With 4 steps: 16 + 3 × 6 + 3 × 8 = 58 wide and 6 tall.
    return {kCurrentSlot + (steps - 1) * kDot + (steps - 1) * kDotSpacing, kDot};
}

void ProgressDotsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int total = sizeHint().width();
    int x = (width() - total) / 2;
    const int y = (height() - kDot) / 2;
    for (int n = 1; n <= OnboardingViewModel::stepCount; ++n) {
        const bool current = n == step_;
        // The current dot is still 6 wide, centred in its 16-pixel slot with a 5-pixel offset, so
        // the gap around it is wider than between the others.
        const int slot = current ? kCurrentSlot : kDot;
        painter.setBrush(current ? OnboardingStyle::brandGold()
                                 : OnboardingStyle::withOpacity(OnboardingStyle::gray(), 0.3));
        painter.drawEllipse(QRectF(x + (slot - kDot) / 2.0, y, kDot, kDot));
        x += slot + kDotSpacing;
    }
}

}  // namespace qm
