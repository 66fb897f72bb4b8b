/*
 * Asks KWin for a picture of its active screen over a fresh connection to the session bus, and
 * passes it the writing end of a pipe for the raw pixels. A reader thread collects the bytes until
 * every writer has closed the pipe. Only then are the width, height, stride and format read from
 * KWin's reply and the pixels checked against them. The pixels are converted to RGB on a black
 * background and saved as a PNG through gdk-pixbuf.
 */
#include "support/KWinScreenshot.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>

namespace qm::test {

namespace {

// The pixel layouts KWin hands out, as QImage numbers them.
enum QImageFormat : std::uint32_t {
    rgb32 = 4,                   // 0xffRRGGBB words: B G R x bytes here
    argb32 = 5,                  // B G R A bytes
    argb32Premultiplied = 6,     // the same, colour times alpha
    rgbx8888 = 16,               // R G B x bytes
    rgba8888 = 17,               // R G B A
    rgba8888Premultiplied = 18,  // the same, colour times alpha
};

// Reads a 32-bit unsigned entry of KWin's a{sv} reply; a missing key, or one of another type,
// throws with the key's name.
std::uint32_t number(GVariant* results, const char* key)
{
    std::uint32_t value = 0;
    if (!g_variant_lookup(results, key, "u", &value)) {
        throw std::runtime_error(std::string("KWinScreenshot: KWin's answer has no ") + key);
    }
    return value;
}

// A new connection rather than a shared one, so take() can close it afterwards. The flags make it
// authenticate and register with the bus, as a client of a message bus must.
GDBusConnection* sessionBus()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr) {
        throw std::runtime_error("KWinScreenshot: no session bus (DBUS_SESSION_BUS_ADDRESS is unset)");
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus == nullptr) {
        const std::string why = error->message;
        g_error_free(error);
        throw std::runtime_error("KWinScreenshot: cannot reach the session bus: " + why);
    }
    return bus;
}

}  // namespace

void KWinScreenshot::take(const std::filesystem::path& png)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("KWinScreenshot: no pipe");
    }
    std::string pixels;
    // read returns 0 only once every writing end is closed, that is, our end freed with the fd
    // list and KWin's copy closed. Reads interrupted by a signal are retried; any other error ends
    // the loop early.
    std::thread reader([&pixels, fd = pipe[0]] {
        char buffer[65536];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
            if (got > 0) {
                pixels.append(buffer, static_cast<std::size_t>(got));
            } else if (errno != EINTR) {
                break;
            }
        }
        ::close(fd);
    });

    GDBusConnection* bus = nullptr;
    GVariant* reply = nullptr;
    std::string refused;
    // A failure is kept in refused instead of being thrown, so the pipe end is still freed and the
    // thread joined: a joinable std::thread destroyed by a throw would call std::terminate.
    try {
        bus = sessionBus();
    } catch (const std::runtime_error& error) {
        refused = error.what();
    }
    // The list owns the pipe's writing end: freeing it leaves KWin the only writer.
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&pipe[1], 1);
    if (bus != nullptr) {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
        // native-resolution requests the screen's real pixel size rather than a scaled one.
        g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
        GError* error = nullptr;
        // The handle value 0 is an index into fds, the list sent with the call; the call waits up
        // to 30 s.
        reply = g_dbus_connection_call_with_unix_fd_list_sync(
            bus, "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
            "CaptureActiveScreen", g_variant_new("(a{sv}h)", &options, 0), G_VARIANT_TYPE("(a{sv})"),
            G_DBUS_CALL_FLAGS_NONE, 30000, fds, nullptr, nullptr, &error);
        if (reply == nullptr) {
            refused = std::string("KWinScreenshot: KWin refused: ") + error->message;
            g_error_free(error);
        }
    }
    // This must happen before the join, or our copy of the writing end would stay open and the
    // reader would never see the end of the pipe.
    g_object_unref(fds);
    reader.join();
    if (bus != nullptr) {
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    // The error is thrown only now that the thread is joined and the bus closed.
    if (reply == nullptr) {
        throw std::runtime_error(refused);
    }

    // The reply is a one-member tuple; its child 0 is the a{sv} of results.
    GVariant* results = g_variant_get_child_value(reply, 0);
    g_variant_unref(reply);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    std::uint32_t format = 0;
    try {
        width = number(results, "width");
        height = number(results, "height");
        stride = number(results, "stride");
        format = number(results, "format");
    } catch (...) {
        g_variant_unref(results);
        throw;
    }
    g_variant_unref(results);
    // The first three formats lay the bytes out as B G R; rgb32 and rgbx8888 ignore the fourth
    // byte.
    const bool bgr = format == rgb32 || format == argb32 || format == argb32Premultiplied;
    const bool opaque = format == rgb32 || format == rgbx8888;
    if (!bgr && format != rgbx8888 && format != rgba8888 && format != rgba8888Premultiplied) {
        throw std::runtime_error("KWinScreenshot: a pixel format not read here: " + std::to_string(format));
    }
    // Each row needs at least 4 bytes a pixel, and all rows must have arrived: for 1280×800 with a
    // stride of 5120, that is 4 096 000 bytes.
    if (width == 0 || height == 0 || stride < width * 4 || pixels.size() < std::size_t{stride} * height) {
        throw std::runtime_error("KWinScreenshot: " + std::to_string(pixels.size()) + " bytes for " +
                                 std::to_string(width) + "×" + std::to_string(height));
    }

    GdkPixbuf* image =
        gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, static_cast<int>(width), static_cast<int>(height));
    // The pixbuf may pad its rows, so its own rowstride is used rather than width × 3.
    const int rowstride = gdk_pixbuf_get_rowstride(image);
    guchar* out = gdk_pixbuf_get_pixels(image);
    for (std::uint32_t row = 0; row < height; ++row) {
        for (std::uint32_t column = 0; column < width; ++column) {
            const auto* p = reinterpret_cast<const unsigned char*>(pixels.data()) + row * stride + column * 4;
            guchar* q = out + static_cast<std::ptrdiff_t>(row) * rowstride + column * 3;
            // What the screen shows: a translucent pixel over black.
            const unsigned alpha = opaque ? 255 : p[3];
            const bool premultiplied = format == argb32Premultiplied || format == rgba8888Premultiplied;
            for (int channel = 0; channel < 3; ++channel) {
                // For the B G R formats, channels 0, 1 and 2 (red, green, blue) read bytes 2, 1
                // and 0.
                const unsigned value = p[bgr ? 2 - channel : channel];
                // Straight alpha is multiplied in here: a value of 200 at alpha 128 gives 200 ×
                // 128 / 255 = 100. Premultiplied values already carry the alpha.
                q[channel] = static_cast<guchar>(premultiplied || opaque ? value : value * alpha / 255);
            }
        }
    }
    GError* error = nullptr;
    const gboolean saved = gdk_pixbuf_save(image, png.c_str(), "png", &error, nullptr);
    g_object_unref(image);
    // gdk_pixbuf_save sets error whenever it fails, so its message is reported.
    if (!saved) {
        const std::string why = error->message;
        g_error_free(error);
        throw std::runtime_error("KWinScreenshot: cannot write " + png.string() + ": " + why);
    }
}

}  // namespace qm::test
