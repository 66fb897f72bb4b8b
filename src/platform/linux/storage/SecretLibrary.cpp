#include "platform/linux/storage/SecretLibrary.h"

#include <string>

#include <dlfcn.h>

#include "base/Log.h"

namespace qm {

namespace {

// The name the run-time package installs, whatever the development files link.
constexpr const char* kSecretSoname = "libsecret-1.so.0";

template <class F> bool bindSecretRoutine(void* library, F& slot, const char* name)
{
    slot = reinterpret_cast<F>(::dlsym(library, name));
    if (slot == nullptr) {
        Log::log(std::string("❌ libsecret: ") + kSecretSoname + " has no " + name +
                 "; no saved password can be read or stored");
    }
    return slot != nullptr;
}

}  // namespace

const SecretLibrary* SecretLibrary::load()
{
    void* library = ::dlopen(kSecretSoname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = ::dlerror();
        Log::log(std::string("❌ libsecret: ") + kSecretSoname + " could not be loaded (" +
                 (reason ? reason : "unknown reason") + "); no saved password can be read or stored");
        return nullptr;
    }
    static SecretLibrary secret;
    bool bound = true;
    bound &= bindSecretRoutine(library, secret.serviceType, "secret_service_get_type");
    bound &= bindSecretRoutine(library, secret.serviceOpen, "secret_service_open_sync");
    bound &= bindSecretRoutine(library, secret.serviceSearch, "secret_service_search_sync");
    bound &= bindSecretRoutine(library, secret.serviceStore, "secret_service_store_sync");
    bound &= bindSecretRoutine(library, secret.serviceClear, "secret_service_clear_sync");
    bound &= bindSecretRoutine(library, secret.itemAttributes, "secret_item_get_attributes");
    bound &= bindSecretRoutine(library, secret.itemCreated, "secret_item_get_created");
    bound &= bindSecretRoutine(library, secret.itemLocked, "secret_item_get_locked");
    bound &= bindSecretRoutine(library, secret.itemSecret, "secret_item_get_secret");
    bound &= bindSecretRoutine(library, secret.valueNew, "secret_value_new");
    bound &= bindSecretRoutine(library, secret.valueGet, "secret_value_get");
    bound &= bindSecretRoutine(library, secret.valueUnref, "secret_value_unref");
    bound &= bindSecretRoutine(library, secret.schema, "secret_get_schema");
    return bound ? &secret : nullptr;
}

const SecretLibrary* SecretLibrary::open()
{
    static const SecretLibrary* const secret = load();
    return secret;
}

}  // namespace qm
