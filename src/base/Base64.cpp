// GLib's coder rather than the crypto library's: GLib is mapped in every run
// already, and the settings' data values are decoded at start, long before
// the first secret needs libcrypto.
#include "base/Base64.h"

#include <glib.h>

#include <algorithm>

namespace qm {

namespace {

bool isBase64Alphabet(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The number of '=' at the end, or nothing if the text is not well-formed Base64.
// GLib's decoder alone would skip any character outside the alphabet and accept
// padding in the middle, so the shape is checked here first.
std::optional<std::size_t> base64PaddingOf(std::string_view text)
{
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    const std::string_view body = text.substr(0, text.size() - padding);
    if (!std::all_of(body.begin(), body.end(), isBase64Alphabet)) {
        return std::nullopt;
    }
    return padding;
}

}  // namespace

std::string Base64::encode(std::string_view bytes)
{
    // The step coder writes at most four characters per three bytes and,
    // at the close, one group more.
    std::string text(bytes.size() / 3 * 4 + 8, '\0');
    gint state = 0;
    gint save = 0;
    gsize written = g_base64_encode_step(reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), FALSE,
                                         text.data(), &state, &save);
    written += g_base64_encode_close(FALSE, text.data() + written, &state, &save);
    text.resize(written);
    return text;
}

std::optional<std::string> Base64::decode(std::string_view text)
{
    if (!base64PaddingOf(text)) {
        return std::nullopt;
    }
    // The step decoder leaves out what the padding stands for.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    gint state = 0;
    guint save = 0;
    const gsize written = g_base64_decode_step(text.data(), text.size(),
                                               reinterpret_cast<guchar*>(bytes.data()), &state, &save);
    bytes.resize(written);
    return bytes;
}

}  // namespace qm
