#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include <atspi/atspi.h>

#include "platform/linux/GLibOwned.h"

namespace qm {

// The bus events the accessibility worker listens for, and those heard and
// not yet handled. Events can arrive in the middle of a call (libatspi
// dispatches while it waits for a reply): they are kept, each with a
// reference to its source, and handled once the worker is idle again.
// Worker thread only.
class AtSpiHeardEvents {
public:
    // The events focus tracking and the observers follow, on every application.
    static constexpr const char* listened[] = {
        "object:state-changed:focused",
        "window:activate",
        "window:deactivate",
        "object:text-caret-moved",
        "object:text-selection-changed",
        "object:text-changed",
        // A field that shows or hides its characters changes its role (GTK's
        // entries): the password check is made afresh.
        "object:property-change:accessible-role",
    };
    // An application joining the bus: the registry's desktop gaining a child,
    // listened to on the desktop alone, so that no application is made to
    // send every change of its own children.
    static constexpr const char* applicationJoined = "object:children-changed:add";
    // An application leaving the bus: the registry's desktop losing a child,
    // listened to the same way.
    static constexpr const char* applicationLeft = "object:children-changed:remove";

    // What an event is about, told once from its type.
    enum class Kind {
        focus,
        windowActivated,
        windowDeactivated,
        caretMoved,
        selectionChanged,
        textChanged,
        roleChanged,
        applicationJoined,
        applicationLeft,
    };
    // The kinds a key typed into a field brings. Handled on their own they
    // need no look at the events after them, as a window's activation does.
    static bool isKeyEcho(Kind kind)
    {
        return kind == Kind::caretMoved || kind == Kind::selectionChanged || kind == Kind::textChanged;
    }

    struct Event {
        Kind kind;
        GObjectRef<AtspiAccessible> source;
        int detail1 = 0;
        // The application that joined, for applicationJoined.
        GObjectRef<AtspiAccessible> child;
    };
    // The event with a reference to its source; none for one without a
    // source or of a type not listened to.
    static std::optional<Event> from(const AtspiEvent& event);

    // The events taken for handling, oldest first; their references go with the batch.
    class Batch {
    public:
        explicit Batch(std::deque<Event> events) : events_(std::move(events)) {}

        std::size_t size() const { return events_.size(); }
        const Event& operator[](std::size_t index) const { return events_[index]; }
        // Whether a focus-in from the application of the event at `index`
        // comes later in this batch.
        bool focusFollows(std::size_t index) const;

    private:
        std::deque<Event> events_;
    };

    void keep(Event event);
    Batch take();
    // Lets go of the events not handled.
    void clear();

private:
    std::deque<Event> events_;
};

}  // namespace qm
