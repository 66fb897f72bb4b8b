/*
 * Stores and looks up passwords in a freedesktop Secret Service through the dynamically loaded
 * libsecret, answering LegacyKeychain's search, add and delete calls. Each call runs inside
 * withSession, which serialises callers on a mutex. It probes the bus before touching libsecret,
 * opens a private GDBusConnection and SecretService proxy, arms a Deadline whose cancellable
 * bounds every call, and keeps the session for reuse for a while. A timeout starts a back-off
 * period in which every call fails at once. Internet passwords map to the server and user
 * attributes, other classes to service and account.
 */
#include "platform/linux/storage/SecretServiceKeychain.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>
#include <utility>
#include <vector>

// GLib's headers first: Qt's keyword macros (signals) would rewrite them.
#include "platform/linux/storage/SecretLibrary.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QString>

#include "base/Log.h"
#include "platform/linux/GLibOwned.h"
#include "platform/runtime/ThreadName.h"

namespace qm {

// libsecret is not mapped by the loader at start, so GOwned<SecretValue> releases through the
// unref routine of the loaded table.
template <> struct GLibRelease<SecretValue> {
    // A value exists only where the library was opened.
    void operator()(SecretValue* value) const noexcept { SecretLibrary::open()->valueUnref(value); }
};

namespace {

// The attribute that names the service (server) and the one that names the account (user).
const char* serviceAttribute(LegacyKeychain::ItemClass itemClass)
{
    // Must agree with accountAttribute and the schemas below, or items stored under one name would
    // not be found by later searches on the other.
    return itemClass == LegacyKeychain::ItemClass::internetPassword ? "server" : "service";
}

const char* accountAttribute(LegacyKeychain::ItemClass itemClass)
{
    return itemClass == LegacyKeychain::ItemClass::internetPassword ? "user" : "account";
}

// The schemas items are stored under, so that other tools show them as what
// they are. Searches name no schema: items of other programs match by attributes.
const SecretSchema* schemaFor(const SecretLibrary& secret, LegacyKeychain::ItemClass itemClass)
{
    // Static because store calls keep a pointer to it; the attribute slots after the second stay
    // zeroed, which ends the list.
    static const SecretSchema generic = [] {
        SecretSchema schema{};
        schema.name = "org.freedesktop.Secret.Generic";
        schema.flags = SECRET_SCHEMA_NONE;
        schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return schema;
    }();
    // Internet passwords use libsecret's compat network schema, fetched through the loaded table;
    // every other class uses the generic schema above.
    return itemClass == LegacyKeychain::ItemClass::internetPassword
               ? secret.schema(SECRET_SCHEMA_TYPE_COMPAT_NETWORK)
               : &generic;
}

// Cancels the calls of one operation once its time is up.
class Deadline {
public:
    // Starts the watchdog at once. If the destructor has not set done_ within timeout, it marks
    // the deadline expired and cancels the cancellable, so any libsecret call holding it gives up
    // with an error.
    explicit Deadline(std::chrono::milliseconds timeout)
        : cancellable_(GObjectRef<GCancellable>::adopt(g_cancellable_new()))
    {
        watchdog_ = std::thread([this, timeout] {
            ThreadName::setCurrent("com.quillmarker.app.secret-deadline");
            std::unique_lock lock(mutex_);
            // The predicate form ignores spurious wakeups and returns false only when the full
            // timeout passed with done_ still false.
            if (!finished_.wait_for(lock, timeout, [this] { return done_; })) {
                expired_ = true;
                g_cancellable_cancel(cancellable_.get());
            }
        });
    }
    // done_ is set under the lock before notifying, so the watchdog cannot miss the wakeup. join
    // ensures the cancellable is never touched after the Deadline is gone.
    ~Deadline()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        finished_.notify_all();
        watchdog_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return cancellable_.get(); }
    // Read under the lock because the watchdog writes it from its own thread; withSession uses it
    // to tell a timeout from any other failure.
    bool expired()
    {
        std::lock_guard lock(mutex_);
        return expired_;
    }

private:
    const GObjectRef<GCancellable> cancellable_;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    bool expired_ = false;
    // Assigned in the constructor body after every other member exists, so the thread never sees a
    // half-built object.
    std::thread watchdog_;
};

// Keys and values are copied into the table and freed by it, so the string_views passed to set
// need not outlive it. Setting the same name twice replaces the value.
struct AttributeTable {
    void set(const char* name, std::string_view value)
    {
        // g_strndup because a string_view need not end in a zero byte.
        g_hash_table_insert(table.get(), g_strdup(name), g_strndup(value.data(), value.size()));
    }
    GHashTable* get() const { return table.get(); }

    const GOwned<GHashTable> table{g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)};
};

// Whether a Secret Service could answer on the bus at `address`: one owns its
// name, or the bus would start one. Asked through Qt's D-Bus client, which
// the program has loaded anyway.
bool secretServiceOnBus(const char* address)
{
    // Each probe gets a fresh connection name, since connectToBus with a name already in use hands
    // back that existing connection.
    static std::atomic<unsigned> probes{0};
    const QString service = QStringLiteral("org.freedesktop.secrets");
    const QString name = QStringLiteral("com.quillmarker.app.secret-service-probe-%1").arg(++probes);
    bool found = false;
    {
        // Scoped so this copy of the connection is released before disconnectFromBus closes it.
        const QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(address), name);
        if (const QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr) {
            // A failed reply yields false or an empty list, so a bus error counts as no service.
            found = names->isServiceRegistered(service).value() ||
                    names->activatableServiceNames().value().contains(service);
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return found;
}

// The attribute table is freed on return, so a found value is copied into the std::string before
// that; an absent attribute gives nullopt.
std::optional<std::string> attribute(const SecretLibrary& secret, SecretItem* item, const char* name)
{
    const GOwned<GHashTable> attributes(secret.itemAttributes(item));
    if (const auto* found = static_cast<const char*>(g_hash_table_lookup(attributes.get(), name))) {
        return found;
    }
    return std::nullopt;
}

}  // namespace

// One connection to the bus and one proxy of the service, for one operation.
struct SecretServiceKeychain::Session {
    const SecretLibrary* secret = nullptr;
    GObjectRef<GDBusConnection> connection;
    GObjectRef<SecretService> service;
    // Borrowed from the current Deadline for one operation and cleared after the work, since the
    // Deadline dies with withSession's frame.
    GCancellable* cancellable = nullptr;
    // Set by failing libsecret and GIO calls; work tests it to detect failure.
    GOwned<GError> error;
};

SecretServiceKeychain::SecretServiceKeychain() : SecretServiceKeychain(Options{}) {}

SecretServiceKeychain::SecretServiceKeychain(Options options) : options_(std::move(options)) {}

SecretServiceKeychain::~SecretServiceKeychain() = default;

// Holds mutex_ for the whole operation, so calls are serialised and share the kept session. Steps:
// back-off check, reuse or build a session, arm a deadline, run work, then report failure or keep
// the session.
template <typename Work> SecStatus SecretServiceKeychain::withSession(const char* what, Work&& work)
{
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // Inside the back-off window after a timeout, fail at once without logging or touching the
    // bus.
    if (now < unresponsiveUntil_) {
        return errSecNotAvailable;
    }
    const auto fail = [what](const std::string& reason) {
        Log::log(std::string("❌ SecretServiceKeychain: ") + what + " failed, no Secret Service: " + reason);
        return errSecNotAvailable;
    };
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    // Example: a session kept one second ago on the same bus address, before keptUntil_ and still
    // connected, is reused. A changed DBUS_SESSION_BUS_ADDRESS, a passed keep period or a closed
    // connection builds a new one.
    const bool reuse = kept_ && address != nullptr && keptAddress_ == address && now < keptUntil_ &&
                       !g_dbus_connection_is_closed(kept_->connection.get());
    std::unique_ptr<Session> session = reuse ? std::move(kept_) : std::make_unique<Session>();
    // Drops a kept session that cannot be reused. Every failure return below leaves kept_ empty,
    // so the next call starts fresh.
    kept_.reset();
    if (!reuse) {
        // Nothing of libsecret or GIO is touched where no service could answer.
        if (address == nullptr) {
            return fail("no session bus");
        }
        if (!secretServiceOnBus(address)) {
            return fail("nothing on the session bus provides it");
        }
        session->secret = SecretLibrary::open();
        if (session->secret == nullptr) {
            return fail("libsecret could not be loaded");
        }
    }
    // One deadline covers connecting, opening the proxy and the work itself.
    Deadline deadline(options_.timeout);
    session->cancellable = deadline.cancellable();
    // A reused session may still hold the previous operation's error, which work would take for a
    // new failure.
    session->error.reset();
    if (!reuse) {
        // libsecret always talks on the session bus of the environment.
        // Losing that bus must not end the program, as GLib's shared
        // connection would.
        session->connection = GObjectRef<GDBusConnection>::adopt(
            g_bus_get_sync(G_BUS_TYPE_SESSION, session->cancellable, outPtr(session->error)));
        if (session->connection) {
            g_dbus_connection_set_exit_on_close(session->connection.get(), FALSE);
            // A proxy of our own, not the process-wide one, which would
            // outlive a restarted service or bus.
            session->service = GObjectRef<SecretService>::adopt(
                session->secret->serviceOpen(session->secret->serviceType(), nullptr, SECRET_SERVICE_NONE,
                                             session->cancellable, outPtr(session->error)));
        }
    }
    // No proxy, because connecting or opening failed or was cancelled: the work is skipped.
    const SecStatus status = session->service ? work(*session) : errSecNotAvailable;
    // The cancellable goes with the deadline.
    session->cancellable = nullptr;
    // Only errSecNotAvailable is a service failure. Not found, duplicate and locked results still
    // keep the session.
    if (status == errSecNotAvailable) {
        const bool timedOut = deadline.expired();
        if (timedOut) {
            // Backing off for retryAfter spares later calls a full timeout each on a service that
            // does not answer.
            unresponsiveUntil_ = std::chrono::steady_clock::now() + options_.retryAfter;
        }
        return fail(timedOut         ? "no answer within " + std::to_string(options_.timeout.count()) + " ms"
                    : session->error ? std::string(session->error->message)
                                     : std::string("it could not be opened"));
    }
    // Kept until keepConnection elapses; address is non-null here because both paths checked it.
    kept_ = std::move(session);
    keptAddress_ = address;
    keptUntil_ = std::chrono::steady_clock::now() + options_.keepConnection;
    return status;
}

LegacyKeychain::CopyResult SecretServiceKeychain::copyMatching(const Query& query)
{
    CopyResult result;
    result.status = withSession("a search", [&](Session& session) -> SecStatus {
        AttributeTable attributes;
        attributes.set(serviceAttribute(query.itemClass), query.service);
        if (query.account) {
            attributes.set(accountAttribute(query.itemClass), *query.account);
        }
        // SECRET_SEARCH_ALL returns every match rather than the first. No unlock flag is passed,
        // so locked items stay locked and are handled below. Secrets are loaded only when data is
        // asked for.
        const auto flags = static_cast<SecretSearchFlags>(
            SECRET_SEARCH_ALL | (query.returnData ? SECRET_SEARCH_LOAD_SECRETS : 0));
        const auto found = adoptObjects<SecretItem>(
            session.secret->serviceSearch(session.service.get(), nullptr, attributes.get(), flags,
                                          session.cancellable, outPtr(session.error)));
        // A cancellation by the deadline also lands here and becomes a timeout in withSession.
        if (session.error) {
            return errSecNotAvailable;
        }
        // Borrowed pointers; found owns the items until the lambda returns.
        std::vector<SecretItem*> items;
        for (const auto& item : found) {
            items.push_back(item.get());
        }
        // In the order they were added, as the interface promises.
        std::stable_sort(items.begin(), items.end(),
                         [&secret = *session.secret](SecretItem* a, SecretItem* b) {
                             return secret.itemCreated(a) < secret.itemCreated(b);
                         });
        // Without matchAll only the oldest item is kept.
        if (!query.matchAll && items.size() > 1) {
            items.resize(1);
        }
        SecStatus status = items.empty() ? errSecItemNotFound : errSecSuccess;
        for (SecretItem* item : items) {
            // A locked item's secret cannot be read, so the whole search fails:
            // errSecInteractionNotAllowed when the caller forbids UI, otherwise errSecAuthFailed.
            // Matches gathered so far are dropped below.
            if (query.returnData && session.secret->itemLocked(item)) {
                status = query.skipAuthenticationUI ? errSecInteractionNotAllowed : errSecAuthFailed;
                break;
            }
            Match match;
            if (query.returnAttributes) {
                match.account = attribute(*session.secret, item, accountAttribute(query.itemClass));
            }
            if (query.returnData) {
                // A null secret leaves match.data unset.
                if (const GOwned<SecretValue> value{session.secret->itemSecret(item)}) {
                    gsize length = 0;
                    const gchar* bytes = session.secret->valueGet(value.get(), &length);
                    // Copied by length, so embedded zero bytes survive.
                    match.data = std::string(bytes, length);
                }
            }
            // With neither data nor attributes requested, no matches are added and only the status
            // tells whether anything matched.
            if (query.returnData || query.returnAttributes) {
                result.matches.push_back(std::move(match));
            }
        }
        if (status != errSecSuccess) {
            result.matches.clear();
        }
        return status;
    });
    return result;
}

SecStatus SecretServiceKeychain::add(const Item& item)
{
    return withSession("storing an item", [&](Session& session) -> SecStatus {
        AttributeTable attributes;
        attributes.set(serviceAttribute(item.itemClass), item.service);
        if (item.account) {
            attributes.set(accountAttribute(item.itemClass), *item.account);
        }
        // The search is by service, plus the account only when given, so items with other accounts
        // come back too.
        const auto existing = adoptObjects<SecretItem>(
            session.secret->serviceSearch(session.service.get(), nullptr, attributes.get(), SECRET_SEARCH_ALL,
                                          session.cancellable, outPtr(session.error)));
        if (session.error) {
            return errSecNotAvailable;
        }
        // Only an item with exactly these attributes is the same item.
        const bool duplicate = std::any_of(existing.begin(), existing.end(), [&](const auto& found) {
            // Example: adding service S with no account while S/alice exists gives "alice" !=
            // nullopt, so no duplicate. An existing item with no account attribute compares
            // nullopt == nullopt and is one.
            return attribute(*session.secret, found.get(), accountAttribute(item.itemClass)) == item.account;
        });
        if (duplicate) {
            return errSecDuplicateItem;
        }
        // An item without data is stored with an empty secret.
        const std::string data = item.data.value_or("");
        const GOwned<SecretValue> value(
            session.secret->valueNew(data.data(), static_cast<gssize>(data.size()), "text/plain"));
        // Example: service "S" and account "a" give the label "S (a)"; without an account, just
        // "S".
        const std::string label = item.service + (item.account ? " (" + *item.account + ")" : std::string());
        const gboolean stored =
            session.secret->serviceStore(session.service.get(), schemaFor(*session.secret, item.itemClass),
                                         attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                         value.get(), session.cancellable, outPtr(session.error));
        // On failure the reason is in session.error for withSession's log line.
        return stored ? errSecSuccess : errSecNotAvailable;
    });
}

SecStatus SecretServiceKeychain::deleteItem(ItemClass itemClass, std::string_view service,
                                            std::string_view account)
{
    return withSession("deleting an item", [&](Session& session) -> SecStatus {
        AttributeTable attributes;
        attributes.set(serviceAttribute(itemClass), service);
        // The account is always set, so an empty account matches only items whose account
        // attribute is empty.
        attributes.set(accountAttribute(itemClass), account);
        const gboolean removed = session.secret->serviceClear(
            session.service.get(), nullptr, attributes.get(), session.cancellable, outPtr(session.error));
        if (session.error) {
            return errSecNotAvailable;
        }
        // No error and nothing removed means no item matched.
        return removed ? errSecSuccess : errSecItemNotFound;
    });
}

SecStatus SecretServiceKeychain::deleteAll(ItemClass itemClass, std::string_view service)
{
    return withSession("deleting items", [&](Session& session) -> SecStatus {
        AttributeTable attributes;
        // Matching on the service alone removes the items of every account under it.
        attributes.set(serviceAttribute(itemClass), service);
        const gboolean removed = session.secret->serviceClear(
            session.service.get(), nullptr, attributes.get(), session.cancellable, outPtr(session.error));
        if (session.error) {
            return errSecNotAvailable;
        }
        return removed ? errSecSuccess : errSecItemNotFound;
    });
}

}  // namespace qm
