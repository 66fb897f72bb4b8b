#pragma once

// GLib's headers first: Qt's keyword macros (signals) would rewrite them.
#include <libsecret/secret.h>

namespace qm {

// libsecret, opened the first time a Secret Service answers on the bus
// instead of by the loader at start: most runs never read or store a saved
// password, and mapped, the library and its relocations hold resident memory
// all the same. Opened once and never closed; safe from any thread.
class SecretLibrary {
public:
    // The library, opened on the first call. Null when it cannot be opened or
    // lacks a routine (the reason is logged once); every later call answers
    // the same.
    static const SecretLibrary* open();

    decltype(&::secret_service_get_type) serviceType = nullptr;
    decltype(&::secret_service_open_sync) serviceOpen = nullptr;
    decltype(&::secret_service_search_sync) serviceSearch = nullptr;
    decltype(&::secret_service_store_sync) serviceStore = nullptr;
    decltype(&::secret_service_clear_sync) serviceClear = nullptr;
    decltype(&::secret_item_get_attributes) itemAttributes = nullptr;
    decltype(&::secret_item_get_created) itemCreated = nullptr;
    decltype(&::secret_item_get_locked) itemLocked = nullptr;
    decltype(&::secret_item_get_secret) itemSecret = nullptr;
    decltype(&::secret_value_new) valueNew = nullptr;
    decltype(&::secret_value_get) valueGet = nullptr;
    decltype(&::secret_value_unref) valueUnref = nullptr;
    decltype(&::secret_get_schema) schema = nullptr;

private:
    static const SecretLibrary* load();
};

}  // namespace qm
