#include "platform/keyboard/AfterKeyWork.h"

namespace qm {

namespace {

// The work whose callbacks run on this thread now, if any.
thread_local AfterKeyWork* innermost = nullptr;

}  // namespace

AfterKeyWork::Open::Open(AfterKeyWork& work) : outer_(innermost)
{
    innermost = &work;
}

AfterKeyWork::Open::~Open()
{
    innermost = outer_;
}

void AfterKeyWork::perform(const void* keyboard, std::function<void()> block)
{
    if (innermost != nullptr && innermost->keyboard_ == keyboard) {
        innermost->blocks_.push_back(std::move(block));
    } else {
        block();
    }
}

void AfterKeyWork::run()
{
    while (!blocks_.empty()) {
        // Moved out first, so that what the blocks hand on in turn waits for
        // the next round rather than growing the vector being walked.
        std::vector<std::function<void()>> blocks;
        blocks.swap(blocks_);
        for (auto& block : blocks) {
            block();
        }
        // The room goes back unless the blocks handed on more: the next key's
        // work allocates no list.
        if (blocks_.empty()) {
            blocks.clear();
            blocks_.swap(blocks);
        }
    }
}

}  // namespace qm
