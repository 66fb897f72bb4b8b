/*
 * Loads libsecret at run time through LibraryBinder and fills the function-pointer table of a
 * single static SecretLibrary. open caches what the first load returned, so the library is looked
 * up at most once per process and every caller gets the same pointer or the same null.
 */
#include "platform/linux/storage/SecretLibrary.h"

#include "base/LibraryBinder.h"

namespace qm {

namespace {

// The name the run-time package installs, whatever the development files link.
constexpr const char* kSecretSoname = "libsecret-1.so.0";

}  // namespace

const SecretLibrary* SecretLibrary::load()
{
    LibraryBinder library(kSecretSoname, "no saved password can be read or stored");
    if (!library.isOpen()) {
        return nullptr;
    }
    // Static so the returned pointer stays valid after load returns; it is only handed out once
    // every routine is bound.
    static SecretLibrary secret;
    library.bind(secret.serviceType, "secret_service_get_type");
    library.bind(secret.serviceOpen, "secret_service_open_sync");
    library.bind(secret.serviceSearch, "secret_service_search_sync");
    library.bind(secret.serviceStore, "secret_service_store_sync");
    library.bind(secret.serviceClear, "secret_service_clear_sync");
    library.bind(secret.itemAttributes, "secret_item_get_attributes");
    library.bind(secret.itemCreated, "secret_item_get_created");
    library.bind(secret.itemLocked, "secret_item_get_locked");
    library.bind(secret.itemSecret, "secret_item_get_secret");
    library.bind(secret.valueNew, "secret_value_new");
    library.bind(secret.valueGet, "secret_value_get");
    library.bind(secret.valueUnref, "secret_value_unref");
    library.bind(secret.schema, "secret_get_schema");
    // One missing routine makes the whole table unusable, so callers get null rather than a table
    // with null entries.
    return library.allBound() ? &secret : nullptr;
}

const SecretLibrary* SecretLibrary::open()
{
    // A function-local static is initialised once even under concurrent first calls, so a load
    // that failed is never retried.
    static const SecretLibrary* const secret = load();
    return secret;
}

}  // namespace qm
