/*
 * Serves a pasteboard's in-memory content as the X CLIPBOARD selection over a connection of its
 * own, on a thread run by a ConnectionLoop. A caller's write under mutex_ bumps a version and
 * queues startClaim on that thread. The thread appends to a property of its hidden window to learn
 * a server time, takes ownership with it, and wakes a setString waiting on claimed_. It answers
 * other clients from served_, a copy taken at the claim, and, watched through XFIXES, replaces the
 * content with another application's UTF-8 text when that application takes the clipboard.
 * Instances come from open, which installs the error handlers and checks for XFIXES.
 */
#include "platform/linux/clipboard/XWaylandClipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

#include "base/Log.h"
#include "platform/keyboard/ConnectionLoop.h"
#include "platform/linux/display/XDisplayError.h"
#include "platform/qt/workspace/QtPasteboard.h"

namespace qm {

namespace {

using Item = std::pair<std::string, std::optional<std::string>>;  // type, written value

// Returning 0 drops every protocol error for the whole process, where Xlib's default handler would
// print it and exit.
int ignoreClipboardXError(Display*, XErrorEvent*)
{
    return 0;
}

// Xlib's default handler of a lost connection ends the process before the
// connection's own exit handler is asked; this one leaves it to that handler
// (which for a connection without one still ends the process, as before).
int leaveToExitHandler(Display*)
{
    return 0;
}

// A lost connection ends the clipboard's thread, not the process.
void noteConnectionLost(Display*, void* lost)
{
    // The constructor sets this as the connection's exit handler. The flag stops handlePending's
    // loop, makes setString fail at once and keeps the destructor off the connection.
    static_cast<std::atomic<bool>*>(lost)->store(true);
}

}  // namespace

// State splits by thread: the fields under mutex_ are shared with callers, while served_,
// ownedSince_ and claiming_ are touched only on the X thread.
class XWaylandClipboard::Impl {
public:
    Impl(Display* display, int xfixesEvent);
    ~Impl();

    long clearContents();
    long declareTypes(const std::vector<std::string>& types);
    bool setString(std::string_view value, std::string_view type);
    std::optional<std::string> string(std::string_view type) const;
    std::vector<std::string> types() const;
    long changeCount() const;

private:
    // Called with the lock held: a new content, which the X thread makes
    // the selection's; returns its version.
    std::uint64_t publishLocked();

    // The X thread.
    void handlePending();
    void startClaim();
    void finishClaim(Time time);
    void answer(const XSelectionRequestEvent& request);
    void ownerChanged(const XFixesSelectionNotifyEvent& event);
    void takeOver(const XSelectionEvent& event);
    void connectionLost();
    std::vector<Atom> targetsOf(const std::vector<Item>& items) const;
    const std::optional<std::string>* valueFor(Atom target) const;

    Display* const display_;
    const int xfixesEvent_;
    Window window_ = 0;
    Atom clipboard_, targets_, timestamp_, utf8_, text_, textPlain_, textPlainUtf8_, stamp_, incoming_;
    // Largest value written or read in one request: answer refuses larger content rather than
    // sending it in pieces.
    std::size_t maxBytes_ = 0;
    std::atomic<bool> lost_{false};

    mutable std::mutex mutex_;
    std::condition_variable claimed_;
    std::vector<Item> items_;
    long changeCount_ = 0;
    // version_ counts content changes. claimedVersion_ is the highest version whose claim the X
    // thread finished, and claimOk_ says whether that claim ended with the window as owner.
    std::uint64_t version_ = 0;
    std::uint64_t claimedVersion_ = 0;
    bool claimOk_ = false;

    // The X thread's own: the content it serves, and the claim under way.
    std::vector<Item> served_;
    Time ownedSince_ = CurrentTime;
    // Version and snapshot of items_ taken by startClaim, kept until the stamp's PropertyNotify
    // brings the server time.
    std::optional<std::pair<std::uint64_t, std::vector<Item>>> claiming_;

    ConnectionLoop loop_;
};

// nextDeadline gives none and runDue does nothing: the clipboard has no timed work of its own.
XWaylandClipboard::Impl::Impl(Display* display, int xfixesEvent)
    : display_(display), xfixesEvent_(xfixesEvent),
      loop_(ConnectionNumber(display), ConnectionLoop::Hooks{
                                           .handlePending = [this] { handlePending(); },
                                           .nextDeadline = [] { return std::nullopt; },
                                           .runDue = [](ConnectionLoop::Clock::time_point) {},
                                           .connectionLost = [this] { connectionLost(); },
                                       })
{
    XSetIOErrorExitHandler(display_, noteConnectionLost, &lost_);
    const Window root = DefaultRootWindow(display_);
    // A 1×1 window that is never mapped. PropertyChangeMask lets its stamp property report server
    // times.
    window_ = XCreateSimpleWindow(display_, root, -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    timestamp_ = XInternAtom(display_, "TIMESTAMP", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    text_ = XInternAtom(display_, "TEXT", False);
    textPlain_ = XInternAtom(display_, "text/plain", False);
    textPlainUtf8_ = XInternAtom(display_, "text/plain;charset=utf-8", False);
    stamp_ = XInternAtom(display_, "_QUILLMARKER_STAMP", False);
    incoming_ = XInternAtom(display_, "_QUILLMARKER_INCOMING", False);
    const long requestUnits =
        XExtendedMaxRequestSize(display_) > 0 ? XExtendedMaxRequestSize(display_) : XMaxRequestSize(display_);
    // Four bytes a unit, less the request's own header.
    maxBytes_ = static_cast<std::size_t>(requestUnits) * 4 - 64;
    // Reports every change of CLIPBOARD's owner, including this window's own claims, which
    // ownerChanged skips.
    XFixesSelectSelectionInput(display_, root, clipboard_, XFixesSetSelectionOwnerNotifyMask);
    XFlush(display_);
    // Started last, because handlePending on the thread reads the window and every atom set above.
    loop_.start("com.quillmarker.app.x11-clipboard");
}

XWaylandClipboard::Impl::~Impl()
{
    // The thread stops first, so nothing still uses display_ when it is closed below.
    loop_.stop();
    // Closing a connection already gone would reach Xlib's default I/O
    // error handler, which ends the process: its memory is left instead.
    if (!lost_.load()) {
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
}

// Publishes the empty content too, so the next claim offers only TARGETS and TIMESTAMP. It returns
// without waiting for the claim.
long XWaylandClipboard::Impl::clearContents()
{
    std::lock_guard lock(mutex_);
    items_.clear();
    publishLocked();
    return ++changeCount_;
}

// A repeated type keeps its first place: {"a", "b", "a"} gives two items. No item has a value yet,
// so targetsOf offers none of them until setString fills one.
long XWaylandClipboard::Impl::declareTypes(const std::vector<std::string>& types)
{
    std::lock_guard lock(mutex_);
    items_.clear();
    for (const std::string& type : types) {
        if (std::none_of(items_.begin(), items_.end(),
                         [&](const Item& item) { return item.first == type; })) {
            items_.emplace_back(type, std::nullopt);
        }
    }
    publishLocked();
    return ++changeCount_;
}

// Unlike the other writers, this one waits at most ownershipWait for the X thread to claim this
// version, and it leaves changeCount_ as it is.
bool XWaylandClipboard::Impl::setString(std::string_view value, std::string_view type)
{
    std::unique_lock lock(mutex_);
    if (lost_.load()) {
        return false;
    }
    const std::vector<Item> before = items_;
    auto found =
        std::find_if(items_.begin(), items_.end(), [&](const Item& item) { return item.first == type; });
    if (found == items_.end()) {
        items_.emplace_back(std::string(type), std::string(value));
    } else {
        found->second = std::string(value);
    }
    const std::uint64_t version = publishLocked();
    // connectionLost notifies too, so a lost connection ends the wait early instead of sitting out
    // the whole of ownershipWait.
    const bool answered =
        claimed_.wait_for(lock, ownershipWait, [&] { return claimedVersion_ >= version || lost_.load(); });
    const bool owned = answered && claimedVersion_ >= version && claimOk_ && !lost_.load();
    if (!owned) {
        Log::print("❌ XWaylandClipboard: the X server did not make Quillmarker the clipboard's owner");
        // The old items come back only if no later write has moved version_. A newer content
        // published meanwhile is never undone.
        if (version_ == version) {
            items_ = before;
        }
    }
    return owned;
}

// Gives nullopt both for a type that was never declared and for one declared but not yet set.
std::optional<std::string> XWaylandClipboard::Impl::string(std::string_view type) const
{
    std::lock_guard lock(mutex_);
    for (const Item& item : items_) {
        if (item.first == type) {
            return item.second;
        }
    }
    return std::nullopt;
}

std::vector<std::string> XWaylandClipboard::Impl::types() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const Item& item : items_) {
        names.push_back(item.first);
    }
    return names;
}

long XWaylandClipboard::Impl::changeCount() const
{
    std::lock_guard lock(mutex_);
    return changeCount_;
}

// Runs under the lock, so the task and the version it will see are queued in the order of the
// writes.
std::uint64_t XWaylandClipboard::Impl::publishLocked()
{
    loop_.enqueue([this] { startClaim(); });
    return ++version_;
}

void XWaylandClipboard::Impl::handlePending()
{
    // Drains every event already queued, and stops reading once the connection is known lost.
    while (!lost_.load() && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == PropertyNotify && event.xproperty.window == window_ &&
            event.xproperty.atom == stamp_) {
            finishClaim(event.xproperty.time);
        } else if (event.type == SelectionRequest) {
            answer(event.xselectionrequest);
        } else if (event.type == SelectionNotify && event.xselection.requestor == window_) {
            takeOver(event.xselection);
        } else if (event.type == xfixesEvent_ + XFixesSelectionNotify) {
            ownerChanged(reinterpret_cast<const XFixesSelectionNotifyEvent&>(event));
        }
    }
}

void XWaylandClipboard::Impl::startClaim()
{
    {
        std::lock_guard lock(mutex_);
        // Queued tasks can outnumber versions. With versions 3 and 4 written quickly, the first
        // task snapshots version 4, and the second finds claiming_ already at 4 and returns.
        const bool newer = !claiming_ || claiming_->first != version_;
        if (!newer || claimedVersion_ == version_) {
            return;
        }
        claiming_.emplace(version_, items_);
    }
    // The owner's time must be the server's: a property change of our own
    // window reports it.
    XChangeProperty(display_, window_, stamp_, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XFlush(display_);
}

void XWaylandClipboard::Impl::finishClaim(Time time)
{
    if (!claiming_) {
        return;
    }
    auto [version, items] = std::move(*claiming_);
    claiming_.reset();
    XSetSelectionOwner(display_, clipboard_, window_, time);
    // Setting the owner reports nothing back, so it is read back: another client holding a later
    // time keeps the selection.
    const bool owned = XGetSelectionOwner(display_, clipboard_) == window_;
    if (owned) {
        served_ = std::move(items);
        ownedSince_ = time;
    }
    std::lock_guard lock(mutex_);
    // max keeps an earlier claim finishing late from lowering the version a waiter already saw.
    claimedVersion_ = std::max(claimedVersion_, version);
    claimOk_ = owned;
    claimed_.notify_all();
}

std::vector<Atom> XWaylandClipboard::Impl::targetsOf(const std::vector<Item>& items) const
{
    // TARGETS and TIMESTAMP are always offered. Items without a value are skipped, plain text
    // appears under four text atoms, and every other type appears under its MIME name.
    std::vector<Atom> atoms{targets_, timestamp_};
    for (const Item& item : items) {
        if (!item.second) {
            continue;
        }
        if (item.first == Pasteboard::typeString) {
            atoms.insert(atoms.end(), {utf8_, textPlainUtf8_, textPlain_, text_});
        } else {
            atoms.push_back(XInternAtom(display_, QtPasteboard::mimeTypeFor(item.first).c_str(), False));
        }
    }
    return atoms;
}

// Returns a pointer into served_, or nullptr when no served item matches. Text targets map to
// Pasteboard::typeString without asking the server for the atom's name.
const std::optional<std::string>* XWaylandClipboard::Impl::valueFor(Atom target) const
{
    const bool text = target == utf8_ || target == textPlainUtf8_ || target == textPlain_ || target == text_;
    char* name = text ? nullptr : XGetAtomName(display_, target);
    const std::optional<std::string> mime = name != nullptr ? std::optional<std::string>(name) : std::nullopt;
    if (name != nullptr) {
        XFree(name);
    }
    for (const Item& item : served_) {
        if (text ? item.first == Pasteboard::typeString
                 : mime && QtPasteboard::mimeTypeFor(item.first) == *mime) {
            return &item.second;
        }
    }
    return nullptr;
}

void XWaylandClipboard::Impl::answer(const XSelectionRequestEvent& request)
{
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // Clients older than the conventions name no property: the target is it.
    const Atom property = request.property != None ? request.property : request.target;
    // Each request gets a reply. A property of None tells the requestor it was refused.
    reply.property = None;
    // Only a request made at or after the moment of ownership is answered, as is one giving
    // CurrentTime.
    const bool ours = request.selection == clipboard_ && request.owner == window_ &&
                      (request.time == CurrentTime || request.time >= ownedSince_);
    if (ours && request.target == targets_) {
        const std::vector<Atom> atoms = targetsOf(served_);
        XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
        reply.property = property;
    } else if (ours && request.target == timestamp_) {
        const long time = static_cast<long>(ownedSince_);
        XChangeProperty(display_, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&time), 1);
        reply.property = property;
    } else if (ours) {
        const std::optional<std::string>* value = valueFor(request.target);
        if (value != nullptr && value->has_value() && (*value)->size() <= maxBytes_) {
            // TEXT is answered with data typed UTF8_STRING; every other target keeps its own atom
            // as type.
            const Atom type = request.target == text_ ? utf8_ : request.target;
            XChangeProperty(display_, request.requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>((*value)->data()),
                            static_cast<int>((*value)->size()));
            reply.property = property;
        } else if (value != nullptr && value->has_value()) {
            Log::print("❌ XWaylandClipboard: the clipboard's content is too large for one transfer");
        }
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
}

void XWaylandClipboard::Impl::ownerChanged(const XFixesSelectionNotifyEvent& event)
{
    if (event.selection != clipboard_ || event.owner == window_) {
        return;
    }
    // The clipboard's owner went away: the content empties and counts as a change, with no claim
    // made.
    if (event.owner == None) {
        std::lock_guard lock(mutex_);
        items_.clear();
        ++changeCount_;
        ++version_;
        return;
    }
    // Another application's copy: its text becomes the content.
    XConvertSelection(display_, clipboard_, utf8_, incoming_, window_, event.selection_timestamp);
    XFlush(display_);
}

void XWaylandClipboard::Impl::takeOver(const XSelectionEvent& event)
{
    if (event.selection != clipboard_) {
        return;
    }
    std::optional<std::string> text;
    if (event.property == incoming_) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // Reads at most maxBytes_ / 4 32-bit units, and True deletes the property once read. Only
        // 8-bit UTF8_STRING or STRING data is taken as text.
        if (XGetWindowProperty(display_, window_, incoming_, 0, static_cast<long>(maxBytes_ / 4), True,
                               AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
            data != nullptr) {
            if (format == 8 && (type == utf8_ || type == XA_STRING)) {
                text.emplace(reinterpret_cast<const char*>(data), count);
            }
            XFree(data);
        }
    }
    // A refused or unreadable transfer still empties the content and counts as a change.
    std::lock_guard lock(mutex_);
    items_.clear();
    if (text) {
        items_.emplace_back(std::string(Pasteboard::typeString), std::move(text));
    }
    ++changeCount_;
    // Nothing is published: the other application stays the clipboard's owner.
    ++version_;
}

void XWaylandClipboard::Impl::connectionLost()
{
    lost_.store(true);
    Log::print("❌ XWaylandClipboard: the connection to the X server was lost: copies fail from now on");
    // Notifying under the lock keeps a setString between its check and its wait from missing the
    // wake.
    std::lock_guard lock(mutex_);
    claimed_.notify_all();
}

std::unique_ptr<XWaylandClipboard> XWaylandClipboard::open(const std::string& display)
{
    // Needed before any other Xlib call, since the connection is used from the caller's thread and
    // the X thread.
    XInitThreads();
    // An empty name passes null, so Xlib takes the display from the DISPLAY environment variable.
    Display* connection = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (connection == nullptr) {
        throw XDisplayError(XDisplayError::Code::noDisplay, "no X display");
    }
    // Both handlers apply process-wide, not only to this connection.
    XSetErrorHandler(ignoreClipboardXError);
    XSetIOErrorHandler(leaveToExitHandler);
    int xfixesEvent = 0;
    int xfixesError = 0;
    if (!XFixesQueryExtension(connection, &xfixesEvent, &xfixesError)) {
        XCloseDisplay(connection);
        throw XDisplayError(XDisplayError::Code::missingExtension, "the X server lacks XFIXES");
    }
    return std::unique_ptr<XWaylandClipboard>(
        new XWaylandClipboard(std::make_unique<Impl>(connection, xfixesEvent)));
}

XWaylandClipboard::XWaylandClipboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

XWaylandClipboard::~XWaylandClipboard() = default;

long XWaylandClipboard::clearContents()
{
    return impl_->clearContents();
}

long XWaylandClipboard::declareTypes(const std::vector<std::string>& types)
{
    return impl_->declareTypes(types);
}

bool XWaylandClipboard::setString(std::string_view value, std::string_view type)
{
    return impl_->setString(value, type);
}

std::optional<std::string> XWaylandClipboard::string(std::string_view type) const
{
    return impl_->string(type);
}

std::vector<std::string> XWaylandClipboard::types() const
{
    return impl_->types();
}

long XWaylandClipboard::changeCount() const
{
    return impl_->changeCount();
}

}  // namespace qm
