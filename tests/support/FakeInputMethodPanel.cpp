/*
 * Implements the fake panel. The constructor opens a private session-bus connection on a main
 * context of the panel's own, exports SetLookupTable at /org/kde/impanel, subscribes to the
 * org.kde.kimpanel.inputmethod signals from /kimpanel, starts that context's loop on a thread,
 * then claims org.kde.impanel and waits for fcitx5 to report kimpanel as its UI. Each call or
 * signal reaches take() on the loop's thread, which folds it into shown_ under mutex_ and wakes
 * waitUntil(). stop() closes the connection and joins the thread, and the destructor then waits
 * for fcitx5 to leave kimpanel.
 */
#include "support/FakeInputMethodPanel.h"

#include <sstream>
#include <stdexcept>

#include <gio/gio.h>

namespace qm::test {

namespace {

// SetLookupTable is the only method exported; take() reads its seven arguments by index: labels,
// rows, a third list it ignores, two flags, then the marked index and the layout.
constexpr const char* kPanelIntrospection = R"(<node>
  <interface name="org.kde.impanel2">
    <method name="SetLookupTable">
      <arg type="as" direction="in"/><arg type="as" direction="in"/><arg type="as" direction="in"/>
      <arg type="b" direction="in"/><arg type="b" direction="in"/>
      <arg type="i" direction="in"/><arg type="i" direction="in"/>
    </method>
  </interface>
</node>)";

// Copies every string of an "as" array in order; "&s" only borrows each string from the variant,
// so it is copied before the caller unrefs the array.
std::vector<std::string> panelStrings(GVariant* array)
{
    std::vector<std::string> out;
    GVariantIter iter;
    g_variant_iter_init(&iter, array);
    const gchar* text = nullptr;
    while (g_variant_iter_next(&iter, "&s", &text)) {
        out.emplace_back(text);
    }
    return out;
}

void panelMethodCalled(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
{
    static_cast<FakeInputMethodPanel*>(self)->take(method, parameters);
    // A null value answers with an empty reply, so fcitx5's call completes.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

void panelSignalled(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                    GVariant* parameters, gpointer self)
{
    static_cast<FakeInputMethodPanel*>(self)->take(signal, parameters);
}

// The interface fcitx5 uses for its panel now ("kimpanel", "classicui"); empty when it does not say.
std::string fcitx5PanelInterface(GDBusConnection* bus)
{
    // Synchronous, with a 5000 ms timeout; any failure, such as fcitx5 not being on the bus,
    // yields null and so the empty name.
    GVariant* ui = g_dbus_connection_call_sync(
        bus, "org.fcitx.Fcitx5", "/controller", "org.fcitx.Fcitx.Controller1", "CurrentUI", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (ui == nullptr) {
        return {};
    }
    const gchar* name = nullptr;
    g_variant_get(ui, "(&s)", &name);
    std::string out = name;
    g_variant_unref(ui);
    return out;
}

// Asks until fcitx5's panel is (`kimpanel`) or is not KDE's kind within 15 s.
bool panelInterfaceBecomes(GDBusConnection* bus, bool kimpanel)
{
    // Polls every 20 ms and returns true at once when the state already matches. Example: with
    // kimpanel true and CurrentUI answering "classicui", it keeps asking until it reads
    // "kimpanel", or returns false after 15 s.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
         (fcitx5PanelInterface(bus) == "kimpanel") != kimpanel;) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

FakeInputMethodPanel::FakeInputMethodPanel()
{
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr) {
        throw std::runtime_error("no session bus to offer a panel on");
    }
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // Calls and signals are dispatched on the context current where the
    // connection is made and the handlers are added: the panel's own.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    // A connection of its own, so closing it in stop() drops the name, the object and the
    // subscription together.
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus_ != nullptr) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kPanelIntrospection, nullptr);
        static const GDBusInterfaceVTable vtable{panelMethodCalled, nullptr, nullptr, {}};
        g_dbus_connection_register_object(bus_, "/org/kde/impanel", node->interfaces[0], &vtable, this,
                                          nullptr, nullptr);
        g_dbus_node_info_unref(node);
        // Signals are matched by interface and path only, from any sender; each reaches take()
        // under its member name.
        g_dbus_connection_signal_subscribe(bus_, nullptr, "org.kde.kimpanel.inputmethod", nullptr,
                                           "/kimpanel", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, panelSignalled,
                                           this, nullptr);
    }
    // Popped on both outcomes before the check, so the caller's thread-default context is restored
    // even when the constructor throws.
    g_main_context_pop_thread_default(context_);
    if (bus_ == nullptr) {
        const std::string why = error->message;
        g_error_free(error);
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
        throw std::runtime_error("the session bus: " + why);
    }
    thread_ = std::thread([this] {
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
    GVariant* owned = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.kde.impanel", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    // Stays 0 when the call failed, which fails the check below like any reply other than 1, the
    // primary owner.
    guint32 reply = 0;
    if (owned != nullptr) {
        g_variant_get(owned, "(u)", &reply);
        g_variant_unref(owned);
    }
    // fcitx5 takes the panel up once it saw the name owned.
    if (reply != 1 || !panelInterfaceBecomes(bus_, true)) {
        // The destructor does not run for a throwing constructor, so the connection and thread are
        // torn down here.
        stop();
        throw std::runtime_error("fcitx5 did not take up the panel on the session bus");
    }
}

FakeInputMethodPanel::~FakeInputMethodPanel()
{
    stop();
    // fcitx5 draws its own panel again once it saw the name go.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        // bus_ is gone by now, so the wait uses the shared session bus; its result is ignored, and
        // the destructor may take up to 15 s.
        panelInterfaceBecomes(bus, false);
        g_object_unref(bus);
    }
}

void FakeInputMethodPanel::stop()
{
    // bus_ is null only after stop() ran, so the teardown happens at most once.
    if (bus_ == nullptr) {
        return;
    }
    // The connection closes before the loop quits and the thread is joined, so nothing is
    // dispatched afterwards; the loop and context are released last.
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_main_loop_quit(loop_);
    if (thread_.joinable()) {
        thread_.join();
    }
    g_object_unref(bus_);
    bus_ = nullptr;
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void FakeInputMethodPanel::take(const std::string& what, GVariant* parameters)
{
    // Runs on the loop's thread while waitUntil() and describe() read shown_ from the test's, so
    // every change is made under mutex_.
    std::lock_guard lock(mutex_);
    const auto text = [parameters] {
        const gchar* first = nullptr;
        g_variant_get_child(parameters, 0, "&s", &first);
        return std::string(first);
    };
    const auto flag = [parameters] {
        gboolean value = FALSE;
        g_variant_get_child(parameters, 0, "b", &value);
        return value != FALSE;
    };
    if (what == "SetLookupTable") {
        GVariant* labels = g_variant_get_child_value(parameters, 0);
        GVariant* rows = g_variant_get_child_value(parameters, 1);
        shown_.labels = panelStrings(labels);
        shown_.rows = panelStrings(rows);
        g_variant_unref(labels);
        g_variant_unref(rows);
        // Arguments 5 and 6 are the marked row's index and the layout; the flags at 3 and 4 are
        // not kept.
        g_variant_get_child(parameters, 5, "i", &shown_.marked);
        g_variant_get_child(parameters, 6, "i", &shown_.layout);
    } else if (what == "UpdateAux") {
        aux_ = text();
    } else if (what == "ShowAux") {
        auxShown_ = flag();
    } else if (what == "UpdatePreeditText") {
        preedit_ = text();
    } else if (what == "ShowPreedit") {
        preeditShown_ = flag();
    } else if (what == "ShowLookupTable") {
        shown_.rowsShown = flag();
    } else {
        // Other names leave shown_ unchanged and wake no one.
        return;
    }
    // Aux comes before preedit, each only while shown: aux "ni" and preedit "hao" both shown give
    // "nihao", and with the preedit hidden the line is "ni".
    shown_.line = (auxShown_ ? aux_ : std::string()) + (preeditShown_ ? preedit_ : std::string());
    shown_.lineShown = auxShown_ || preeditShown_;
    changed_.notify_all();
}

bool FakeInputMethodPanel::waitUntil(const Condition& holds, std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    // The condition is tested first, so a state already reached returns true at once. Otherwise it
    // is retested on each notify, and false comes back after limit.
    return changed_.wait_for(lock, limit, [&] { return holds(shown_); });
}

std::string FakeInputMethodPanel::describe()
{
    std::lock_guard lock(mutex_);
    std::ostringstream out;
    out << "fcitx5's panel: line '" << shown_.line << "'" << (shown_.lineShown ? "" : " (hidden)") << "; rows"
        << (shown_.rowsShown ? "" : " (hidden)") << ", marked " << shown_.marked << ", layout "
        << shown_.layout << ":";
    for (std::size_t i = 0; i < shown_.rows.size(); ++i) {
        // A row without a matching label prints an empty label.
        out << "\n  [" << (i < shown_.labels.size() ? shown_.labels[i] : "") << "] " << shown_.rows[i];
    }
    return out.str();
}

}  // namespace qm::test
