#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/accessibility/AXElementBackend.h"
#include "platform/accessibility/Accessibility.h"
#include "platform/linux/accessibility/AtSpiKeyEcho.h"
#include "platform/linux/accessibility/AtSpiObserverList.h"

typedef struct _AtspiAccessible AtspiAccessible;
typedef struct _AtspiEvent AtspiEvent;
typedef struct _AtspiEventListener AtspiEventListener;

namespace qm {

class AtSpiCaretWatch;
class AtSpiElementTable;
class AtSpiFocusTracker;
class AtSpiWorker;
class MainLoop;
class SyntheticEventPoster;

// Accessibility over the desktop's accessibility bus (AT-SPI 2): other
// applications' elements with the attributes Accessibility names, mapped to
// the bus's Accessible, Text, EditableText, Component and Document
// interfaces (docs/architecture.md has the table). Text positions are UTF-16
// units here and whatever the application counts in on the bus.
//
// Every call runs on the accessibility worker and waits for it at most about
// twice the element's messaging timeout (0.8 s unless set): an application that
// does not answer gives cannotComplete, never a hang; so do, at once, calls
// to this program's own windows. Without trust (the bus's
// IsEnabled, asked at most every half second) every call gives apiDisabled.
// Observers hear focus, selection and value changes from the bus's events and
// call back on the main loop.
//
// Password fields never give their text: "AXValue", "AXSelectedText" and
// "AXStringForRange" read as one "•" per character, without asking the field
// for its text.
//
// Must be owned by a shared_ptr (elements keep it alive).
class AtSpiAccessibility final : public Accessibility,
                                 public AXElementBackend,
                                 public std::enable_shared_from_this<AtSpiAccessibility> {
public:
    using IsEnabled = std::function<bool()>;

    AtSpiAccessibility(MainLoop& mainLoop, std::shared_ptr<AtSpiWorker> worker, IsEnabled isEnabled);
    ~AtSpiAccessibility() override;

    // Starts listening to the bus's events and finds the focused element.
    // Call once, right after construction.
    void start();

    AXUIElement systemWideElement() override;
    AXUIElement applicationElement(std::int32_t pid) override;
    AXError createObserver(std::int32_t pid, AXObserver::Callback callback,
                           std::shared_ptr<AXObserver>& observer) override;
    // On the worker, after the last key's echo was waited for (which the
    // worker cannot hear while it runs the body).
    bool runTogether(const std::function<void()>& body, std::chrono::milliseconds wait) override;

    AXError copyAttributeValue(const AXUIElement& element, std::string_view attribute,
                               AXValue& value) override;
    // One visit to the worker for all of them (each hop costs a thread wake).
    void copyAttributeValues(const AXUIElement& element, const std::vector<std::string_view>& attributes,
                             std::vector<AttributeRead>& values) override;
    AXError setAttributeValue(const AXUIElement& element, std::string_view attribute,
                              const AXValue& value) override;
    AXError isAttributeSettable(const AXUIElement& element, std::string_view attribute,
                                bool& settable) override;
    AXError copyParameterizedAttributeValue(const AXUIElement& element, std::string_view attribute,
                                            const AXValue& parameter, AXValue& value) override;
    AXError setMessagingTimeout(const AXUIElement& element, float seconds) override;
    // EditableText's own delete and insert, with no selection made first:
    // fewer round trips, and the person's selection and the desktop's
    // primary selection are left alone.
    AXError replaceRange(const AXUIElement& element, const AXTextRange& range,
                         const std::string& text) override;

    static constexpr std::chrono::milliseconds defaultTimeout{800};
    // The shortest time a call may take over the bus. Timeouts of a few
    // milliseconds suit calls that never leave the machine's accessibility
    // server; here each one is a round trip into the application's main loop,
    // which an application busy drawing the key just typed answers in tens
    // of milliseconds, and a call cut short sends the caller down its slow path.
    static constexpr std::chrono::milliseconds minimumCallTimeout{100};

    // A key just went to the focused application. It shows the key some
    // milliseconds later (more on a busy machine), so the first read of a
    // field's text or length after it waits for the application's first
    // event of that key (its text change or its caret move: the application
    // answers the read only after it has handled the whole key), and the
    // first read of its selection for its caret event, for `keyEchoWait` at
    // most: a key that moves no caret (a function key) costs one read that
    // wait, once. Any thread; touches only memory, so the key path may call it.
    // While keys come in quick succession the application's caret moves are
    // not heard (AtSpiCaretWatch), so a read soon after one of them sits out
    // the wait, unless a key since the last pause `mayBeginTrigger`: then
    // they are heard until the typing pauses. True when wakeCaretWatch() is
    // to be called once the key has been answered, for them to be heard at once.
    bool noteKeyDelivered(bool mayBeginTrigger = false);
    void wakeCaretWatch();
    // The same for the caret moves alone, where the keyboard reaches the
    // field itself and no read waits for a key's echo (an input method
    // engine). Memory only.
    bool noteKeyForCaretWatch(bool mayBeginTrigger);
    static constexpr auto keyEchoWait = std::chrono::milliseconds(100);
    // For tests: how long a read may wait for a key's echo.
    void setKeyEchoWait(std::chrono::milliseconds wait) { keyEcho_.setWait(wait); }

    // Told, on the accessibility worker, each time the focus moves into or
    // out of a password field (the keyboard's secure input follows it).
    using SecureFieldListener = std::function<void(bool secure)>;
    void setSecureFieldListener(SecureFieldListener listener);
    // The program's keyboard, which types the keys an edit falls back on
    // (AtSpiTextField::replace); none: the accessibility registry types them.
    // It must outlive every call made after this, or be set to none first.
    void setKeyPoster(SyntheticEventPoster* keys) { keys_.store(keys); }

    // Told, on the accessibility worker, the application that holds the focus
    // (its process identifier and its name on the bus) each time another one
    // does, from the bus's focus and window events: the application of the
    // focused element, else of the active window; 0 and no name while none is
    // known or the bus is off. A new listener is told the current one first.
    // Once setting it again returned, the listener it replaced is never called.
    using FocusedApplicationListener = std::function<void(std::int32_t pid, const std::string& name)>;
    void setFocusedApplicationListener(FocusedApplicationListener listener);

    // The process of the window in front, from the window system (0: none
    // known). The focused element read from the bus that is not that
    // application's gives way to the focused field found in its tree, for
    // applications that never tell the bus their window became active.
    // Called on the accessibility worker; set it to none before what it
    // reads goes away.
    using FrontmostProcess = std::function<std::int32_t()>;
    void setFrontmostProcess(FrontmostProcess frontmost);
    // The window the keys an edit falls back on go to, and no other
    // (SyntheticEventPoster::postToWindow); 0 or none: wherever the keyboard
    // is. Called on the accessibility worker; set it to none before what it
    // reads goes away.
    using KeyWindow = std::function<std::uint64_t()>;
    void setKeyWindow(KeyWindow window);
    // How long the walk of the application in front for its field may take.
    static constexpr auto frontFieldSearchBudget = std::chrono::milliseconds(150);
    // A search of the same application that found nothing is not repeated
    // sooner: the reads of one trigger make one search, not one each.
    static constexpr auto frontFieldSearchInterval = std::chrono::seconds(1);

private:
    struct WorkerState;
    enum class Operation { read, write, settable, parameterized };

    // Runs `body` on the worker for `element` with its timeout.
    AXError call(const AXUIElement& element, const std::function<AXError(WorkerState&)>& body);
    bool isEnabled();
    // Waits for the last key's echo before a read of `attribute` (noteKeyDelivered).
    void awaitKeyEcho(std::string_view attribute);
    std::chrono::milliseconds timeoutFor(std::uint64_t token) const;

    // Worker thread.
    AXError operate(WorkerState& state, const AXUIElement& element, Operation operation,
                    std::string_view attribute, const AXValue& in, AXValue& out, bool& settable);
    AXError readSystemWide(WorkerState& state, std::string_view attribute, AXValue& value);
    AXError readApplication(WorkerState& state, std::int32_t pid, AtspiAccessible* app,
                            std::string_view attribute, AXValue& value);
    AXError readElement(WorkerState& state, AtspiAccessible* accessible, std::string_view attribute,
                        AXValue& value);
    AXError isSettable(WorkerState& state, AtspiAccessible* accessible, std::string_view attribute,
                       bool& settable);
    AXUIElement elementFor(WorkerState& state, AtspiAccessible* accessible);

    static void onEvent(AtspiEvent* event, void* data);
    void handleEvents();
    // Has the bus bring every application's text changes to libatspi's
    // connection from now on (an observer wants valueChanged). Any thread;
    // returns once the bus daemon took the subscription.
    void hearTextChanges();
    // The caret watch hears the focused application's caret moves from now
    // (libatspi's connection then hears none), or, where it follows none,
    // libatspi's connection hears every application's again. Worker thread.
    void followCarets(WorkerState& state);
    // A caret or selection move heard by the caret watch, on its thread.
    void caretMoved(std::string_view sender, std::string_view path);
    // An application joined the bus. Qt's bridge, among others, comes up
    // asynchronously and drops the focus events of a window that took the
    // focus before it: while no application is known in front (or the focus
    // went nowhere), its active window is read once for its focused element.
    void applicationJoined(WorkerState& state, AtspiAccessible* application);

    MainLoop& mainLoop_;
    std::shared_ptr<AtSpiWorker> worker_;
    IsEnabled isEnabled_;
    // Lives on the worker; shared so that work a caller stopped waiting for
    // can still finish with it.
    std::shared_ptr<WorkerState> state_;

    mutable std::mutex mutex_;
    std::unordered_map<std::uint64_t, std::chrono::milliseconds> timeouts_;
    std::chrono::milliseconds defaultTimeout_ = defaultTimeout;
    std::chrono::steady_clock::time_point enabledCheckedAt_;
    bool enabled_ = false;
    AtSpiObserverList observers_;

    // The focused element, or the field of the application in front where
    // the bus's events name none of that application's.
    AtspiAccessible* focusedInFront(WorkerState& state);
    std::uint64_t keyWindow();
    std::mutex frontmostMutex_;
    FrontmostProcess frontmost_;
    KeyWindow keyWindow_;

    void checkSecureField(WorkerState& state);
    SecureFieldListener secureFieldListener_;
    void checkFocusedApplication(WorkerState& state);
    // Held while the listener runs, so that replacing it waits for a call under way.
    std::mutex focusedApplicationMutex_;
    FocusedApplicationListener focusedApplicationListener_;
    std::atomic<SyntheticEventPoster*> keys_{nullptr};

    // Whose moves the caret watch hands on, and as which element: the
    // focused element's own moves as that element, the rest of its
    // application's as the application.
    struct CaretTarget {
        std::string sender;
        std::string path;
        std::int32_t pid = 0;
        std::uint64_t token = 0;
    };
    std::mutex caretMutex_;
    CaretTarget caretTarget_;
    // Stopped first when this object goes, from whichever thread.
    std::shared_ptr<AtSpiCaretWatch> caretWatch_;
    // The same, for the key path, which takes no lock: set once, when the
    // watch is made, and kept alive by caretWatch_.
    std::atomic<AtSpiCaretWatch*> keyCaretWatch_{nullptr};
    AtSpiKeyEcho keyEcho_{keyEchoWait};
};

}  // namespace qm
