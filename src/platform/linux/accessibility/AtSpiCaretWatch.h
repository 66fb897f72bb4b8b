#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace qm {

// The caret and selection moves of one application (object:text-caret-moved
// and object:text-selection-changed), heard on a connection of this object's
// own to the accessibility bus and a thread that does nothing else. Every key
// typed into a field brings its caret move; through libatspi each one costs
// the accessibility worker a turn of its main loop, libatspi's parsing of the
// event and the objects it makes for it. Here the bus brings only the
// followed application's moves (a subscription with its sender), and each
// costs one read of the socket and a look at the message's sender and path.
class AtSpiCaretWatch {
public:
    // Called on the watch's thread with the sender (the application's unique
    // name on the bus) and the object path of each move heard.
    using Listener = std::function<void(std::string_view sender, std::string_view path)>;

    // Connects to the accessibility bus at `address` and starts the thread;
    // null when the bus cannot be reached.
    static std::unique_ptr<AtSpiCaretWatch> open(const std::string& address, Listener listener);
    ~AtSpiCaretWatch();
    AtSpiCaretWatch(const AtSpiCaretWatch&) = delete;
    AtSpiCaretWatch& operator=(const AtSpiCaretWatch&) = delete;

    // Hears the moves of the application named `sender` and no other's;
    // empty: none. True once the bus took the subscription, so that a move
    // the application sends after this returns is heard. False when the bus
    // did not answer within `wait` or the connection is gone: the moves of
    // `sender` may then go unheard. Any thread; not the listener's.
    bool follow(const std::string& sender, std::chrono::milliseconds wait);

    // The listener is not called again once this returns, unless from the
    // listener itself (which may be under way). Any thread.
    void stop();

private:
    struct Core;
    explicit AtSpiCaretWatch(std::shared_ptr<Core> core);

    std::shared_ptr<Core> core_;
    std::thread thread_;
};

}  // namespace qm
