/*
 * Drives a widget's windowOpacity with a QPropertyAnimation, while the end of each fade is a task
 * posted to the MainLoop. Two counters coordinate the steps. generation_ marks the latest animate
 * or set, so an older fade's end neither stops a newer animation nor overwrites its opacity.
 * hideGeneration_ marks the latest fadeIn or fadeOutAndHide, so a fade-out hides the window only
 * when nothing came after it.
 */
#include "platform/qt/display/QtWindowFade.h"

#include <QPropertyAnimation>
#include <QWidget>

#include "platform/runtime/MainLoop.h"

namespace qm {

QtWindowFade::QtWindowFade(QWidget& window, MainLoop& mainLoop) : window_(window), mainLoop_(mainLoop)
{
    window_.setWindowOpacity(alpha_);
}

QtWindowFade::~QtWindowFade()
{
    if (animation_) {
        animation_->stop();
    }
}

void QtWindowFade::animate(double target, double seconds, std::function<void()> completion)
{
    const std::uint64_t generation = ++generation_;
    alpha_ = target;
    if (animation_) {
        animation_->stop();
    }
    // The animation is parented to the window and deleted when stopped, which turns the QPointer
    // animation_ null.
    auto* animation = new QPropertyAnimation(&window_, "windowOpacity", &window_);
    // For example, 0.25 seconds gives 250 ms; fractions of a millisecond are dropped.
    animation->setDuration(static_cast<int>(seconds * 1000));
    animation->setStartValue(window_.windowOpacity());
    animation->setEndValue(target);
    animation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    // The end is the main loop's, so it keeps the loop's time and order.
    mainLoop_.postAfter(seconds, alive_.guard([this, target, generation, completion = std::move(completion)] {
        if (generation_ == generation) {
            if (animation_) {
                animation_->stop();
            }
            window_.setWindowOpacity(target);
        }
        // The completion runs even when a newer fade has taken over.
        if (completion) {
            completion();
        }
    }));
}

void QtWindowFade::fadeIn(double seconds)
{
    ++hideGeneration_;
    if (alpha_ < 1.0) {
        animate(1.0, seconds, nullptr);
    }
}

void QtWindowFade::fadeOutAndHide(double seconds)
{
    const std::uint64_t generation = ++hideGeneration_;
    // A window already at opacity 0 needs no fade, so it is hidden at once.
    if (alpha_ <= 0) {
        window_.hide();
        return;
    }
    animate(0.0, seconds, [this, generation] {
        if (hideGeneration_ == generation) {
            window_.hide();
        }
    });
}

void QtWindowFade::set(double alpha)
{
    ++generation_;
    alpha_ = alpha;
    if (animation_) {
        animation_->stop();
    }
    window_.setWindowOpacity(alpha);
}

}  // namespace qm
