#pragma once

#include <functional>
#include <vector>

namespace qm {

// The work a keyboard's tap callbacks hand to EventTapFactory::performAfterEvent
// while a key goes through them on this thread, held until the key has been
// answered: a wake of another thread or a call out must not delay the key.
//
// The keyboard marks its callbacks with an Open and runs the work once the
// key is answered: at once (the stand-in), or after the key went back to the
// server or the input method daemon (one AfterKeyWork kept by the keyboard).
// Opens nest: a key sent from inside a callback (the stand-in's) opens work of
// its own, and work handed on while that inner key goes through waits for it.
// Work handed on while none of the keyboard's is open on the thread runs at
// once. Work left unrun when this goes (a callback threw) is dropped.
class AfterKeyWork {
public:
    // While it lives, this thread runs callbacks whose work goes to `work`.
    class Open {
    public:
        explicit Open(AfterKeyWork& work);
        ~Open();
        Open(const Open&) = delete;
        Open& operator=(const Open&) = delete;

    private:
        AfterKeyWork* outer_;
    };

    // `keyboard` names whose performAfterEvent this work takes.
    explicit AfterKeyWork(const void* keyboard) : keyboard_(keyboard) {}
    AfterKeyWork(const AfterKeyWork&) = delete;
    AfterKeyWork& operator=(const AfterKeyWork&) = delete;

    // Any thread: held by the work of `keyboard` open innermost on this
    // thread, if that is whose it is; run now otherwise.
    static void perform(const void* keyboard, std::function<void()> block);

    // The thread that opened it, once no Open of it lives: runs what was held
    // back, in order, and what that asked for in turn.
    void run();
    bool empty() const { return blocks_.empty(); }

private:
    const void* keyboard_;
    std::vector<std::function<void()>> blocks_;
};

}  // namespace qm
