#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <gio/gio.h>

namespace qm {

// What the Linux desktop gets from GLib and the libraries built on it
// (GIO, libatspi, IBus, libsecret) is owned the C++ way, as curl's and
// OpenSSL's objects are: one owner, released on every path out.
//
// - GOwned<T>: one value with its type's own release (a string, a variant,
//   an error, a hash table, a key file, a string vector, a main context or
//   loop, a source, a list's cells). The release of each type is its
//   GLibRelease<T>; a library type of its own (libsecret's SecretValue)
//   adds one where it is used.
// - GMemory<T>: a plain struct GLib allocated for the caller (AtspiRect).
// - GObjectRef<T>: one reference to a GObject of any class, copied by
//   taking another (sharedReference: the same as a std::shared_ptr, for a
//   header that cannot include GLib).
// - outPtr(owner): a GError** (or any T**) argument whose result the owner
//   takes over.

// The release of a GLib type; a type without one does not compile.
template <typename T> struct GLibRelease;

// A string GLib allocated for the caller.
template <> struct GLibRelease<char> {
    void operator()(char* text) const noexcept { g_free(text); }
};
template <> struct GLibRelease<char*> {
    void operator()(char** strings) const noexcept { g_strfreev(strings); }
};
template <> struct GLibRelease<GVariant> {
    void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};
template <> struct GLibRelease<GError> {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};
template <> struct GLibRelease<GHashTable> {
    void operator()(GHashTable* table) const noexcept { g_hash_table_unref(table); }
};
template <> struct GLibRelease<GKeyFile> {
    void operator()(GKeyFile* file) const noexcept { g_key_file_free(file); }
};
template <> struct GLibRelease<GMainContext> {
    void operator()(GMainContext* context) const noexcept { g_main_context_unref(context); }
};
template <> struct GLibRelease<GMainLoop> {
    void operator()(GMainLoop* loop) const noexcept { g_main_loop_unref(loop); }
};
template <> struct GLibRelease<GSource> {
    void operator()(GSource* source) const noexcept { g_source_unref(source); }
};
template <> struct GLibRelease<GSettingsSchema> {
    void operator()(GSettingsSchema* schema) const noexcept { g_settings_schema_unref(schema); }
};
// The cells only: what they point to belongs to whoever gave the list (see
// adoptObjects for a list that hands over its objects too).
template <> struct GLibRelease<GList> {
    void operator()(GList* list) const noexcept { g_list_free(list); }
};

template <typename T> using GOwned = std::unique_ptr<T, GLibRelease<T>>;

// Memory of a plain struct GLib allocated with g_malloc.
struct GFree {
    void operator()(void* memory) const noexcept { g_free(memory); }
};
template <typename T> using GMemory = std::unique_ptr<T, GFree>;

// One reference to a GObject (T is its C struct: AtspiAccessible, GSettings …).
template <typename T> class GObjectRef {
public:
    GObjectRef() noexcept = default;
    // Takes over the reference the caller owns: a result the library hands
    // over ("transfer full").
    static GObjectRef adopt(T* object) noexcept { return GObjectRef(object); }
    // Takes a reference of its own: a result the library keeps ("transfer
    // none") that is kept beyond the call.
    static GObjectRef share(T* object) noexcept
    {
        if (object != nullptr) {
            g_object_ref(object);
        }
        return GObjectRef(object);
    }

    GObjectRef(const GObjectRef& other) noexcept : GObjectRef(share(other.object_)) {}
    GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectRef& operator=(GObjectRef other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GObjectRef() { reset(); }

    T* get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    // Hands the reference on (to a call that takes it over).
    [[nodiscard]] T* release() noexcept { return std::exchange(object_, nullptr); }
    void reset() noexcept
    {
        if (T* object = std::exchange(object_, nullptr)) {
            g_object_unref(object);
        }
    }

    friend bool operator==(const GObjectRef& a, const GObjectRef& b) noexcept
    {
        return a.object_ == b.object_;
    }

private:
    explicit GObjectRef(T* object) noexcept : object_(object) {}

    T* object_ = nullptr;
};

// A reference of its own to `object` as a std::shared_ptr, for a header that
// names the type without GLib's headers (the type may stay incomplete there).
template <typename T> std::shared_ptr<T> sharedReference(T* object)
{
    if (object == nullptr) {
        return nullptr;
    }
    g_object_ref(object);
    return std::shared_ptr<T>(object, [](T* held) { g_object_unref(held); });
}

// The objects of a list that hands over both its cells and a reference to
// each object ("transfer full"), each owned, in the list's order.
template <typename T> std::vector<GObjectRef<T>> adoptObjects(GList* list)
{
    const GOwned<GList> cells(list);
    std::vector<GObjectRef<T>> objects;
    for (GList* cell = list; cell != nullptr; cell = cell->next) {
        objects.push_back(GObjectRef<T>::adopt(static_cast<T*>(cell->data)));
    }
    return objects;
}

// An output argument (GError** and the like) whose result `owner` takes over
// at the end of the call's full expression: call(…, outPtr(error)).
template <typename Owner> class OutPtr {
public:
    using Pointer = typename Owner::pointer;

    explicit OutPtr(Owner& owner) noexcept : owner_(owner) {}
    ~OutPtr() { owner_.reset(pointer_); }
    OutPtr(const OutPtr&) = delete;
    OutPtr& operator=(const OutPtr&) = delete;

    operator Pointer*() noexcept { return &pointer_; }

private:
    Owner& owner_;
    Pointer pointer_ = nullptr;
};

template <typename Owner> OutPtr<Owner> outPtr(Owner& owner) noexcept
{
    return OutPtr<Owner>(owner);
}

}  // namespace qm
