#pragma once

#include <string>

#include "platform/linux/ibus/IBusEngineSession.h"

typedef struct _GDBusConnection GDBusConnection;

namespace qm {

// Who keeps track of the engine objects the daemon asked for, and of the one
// whose field has the focus.
class IBusEngineObjectOwner {
public:
    virtual ~IBusEngineObjectOwner() = default;
    // The session's field took the focus or sent a key.
    virtual void sessionFocused(IBusEngineSession& session) = 0;
    // The session's client moved the focus to a field (one that may hold text already).
    virtual void sessionEntered(IBusEngineSession& session) { sessionFocused(session); }
    virtual void sessionUnfocused(IBusEngineSession& session) = 0;
    // The session's client said what its field is for.
    virtual void sessionPurposeChanged(IBusEngineSession& session) { (void)session; }
    // The session's client told of a change of its field (text, caret).
    virtual void sessionFieldChanged(IBusEngineSession& session) { (void)session; }
    // The session's client moved its caret where neither the keys nor the
    // engine's edits put it (after sessionFieldChanged, when it told it).
    virtual void sessionCaretMoved(IBusEngineSession& session) { (void)session; }
    // The daemon was sent the answer to a key the session was asked about
    // (the answer is on its way; the daemon's next call has not been taken).
    virtual void keyAnswered(IBusEngineSession& session) { (void)session; }
    // The daemon destroyed the object; the session goes with it.
    virtual void sessionGone(IBusEngineSession& session) = 0;
    // The engine object took the focus: the desktop shows its menu from now on.
    virtual void engineFocused(IBusEngine* engine) { (void)engine; }
    // The person chose the menu row `key`.
    virtual void propertyActivated(const std::string& key) { (void)key; }
};

// The GObject the daemon talks to for one input context: an IBusEngine whose
// calls go to an IBusEngineSession it owns. Made on the engine's thread, with
// that thread's main context as the thread default, so that the daemon's
// calls are dispatched there.
struct IBusEngineObject {
    IBusEngineObject() = delete;

    // A new engine object exported at `objectPath` (the caller owns the reference).
    static IBusEngine* create(const std::string& engineName, const std::string& objectPath,
                              GDBusConnection* connection, const IBusEngineSession::KeyHandler& handler,
                              IBusEngineObjectOwner& owner);
};

}  // namespace qm
