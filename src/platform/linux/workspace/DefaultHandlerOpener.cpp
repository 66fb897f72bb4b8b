#include "platform/linux/workspace/DefaultHandlerOpener.h"

#include <gio/gio.h>

namespace qm {

DefaultHandlerOpener::Result DefaultHandlerOpener::open(std::string_view uri)
{
    const std::string text(uri);
    GError* error = nullptr;
    // The launched handler is reaped by GLib (spawned through an intermediate
    // child), so nothing of ours waits for it or keeps it.
    if (g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
        return {true, {}};
    }
    Result result{false, error ? error->message : "no application handles it"};
    g_clear_error(&error);
    return result;
}

}  // namespace qm
