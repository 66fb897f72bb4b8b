// The decoder against a private X server: a key is decoded with the modifier
// state the event stream has reached, not with the server's state at the time
// the keyboard's thread gets round to it.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include "platform/linux/keyboard/XkbKeyDecoder.h"
#include "support/PrivateXSession.h"

namespace qm {
namespace {

void run(const std::string& command)
{
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(XkbKeyDecoderTest, AKeymapReloadKeepsTheStateTheEventStreamReached)
{
    // The keymap changed (setxkbmap, or xdotool binding a spare key), and by the
    // time the first key after it is decoded the typist already holds the next
    // key's modifier: that key must still be decoded as it was typed.
    struct Case {
        const char* heldLater;    // the server's modifier key, not yet in the stream
        std::uint8_t streamMods;  // what the stream says once it gets there
        const char16_t* before;
        const char16_t* after;
    };
    const Case cases[] = {
        {"ISO_Level3_Shift", 0x80, u"z", u"←"},  // AltGr+z on de
        {"Shift_L", 0x01, u"z", u"Z"},
    };
    test::PrivateXSession session(test::PrivateXSession::Options{.windowManager = false});
    run("setxkbmap de");
    xcb_connection_t* connection = xcb_connect(session.display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    {
        XkbKeyDecoder decoder(connection);
        const auto z = decoder.strokeFor(U'z');
        ASSERT_TRUE(z.has_value());
        ASSERT_EQ(z->modifiers, 0u);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.heldLater);
            run(std::string("xdotool keydown ") + c.heldLater);
            decoder.reloadKeymap();
            EXPECT_EQ(decoder.press(z->xKeyCode).text, c.before);
            EXPECT_EQ(decoder.flags(), EventFlags{0});
            decoder.setServerState(c.streamMods, 0, 0, 0, 0, 0);
            EXPECT_EQ(decoder.press(z->xKeyCode).text, c.after);
            run(std::string("xdotool keyup ") + c.heldLater);
            decoder.setServerState(0, 0, 0, 0, 0, 0);
        }
    }
    xcb_disconnect(connection);
}

TEST(XkbKeyDecoderTest, KeysDecodedBeforeStillComposeAndFollowTheState)
{
    // What a key gives is kept per state: a key decoded many times must still
    // go through a dead key's sequence, and give its shifted text once the
    // stream says Shift is down (and its plain text again after).
    test::PrivateXSession session(test::PrivateXSession::Options{.windowManager = false});
    run("setxkbmap de");
    xcb_connection_t* connection = xcb_connect(session.display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    {
        XkbKeyDecoder decoder(connection);
        const auto e = decoder.strokeFor(U'e');
        ASSERT_TRUE(e.has_value());
        // The key left of 1 on a German keyboard: a dead circumflex.
        constexpr std::uint32_t deadCircumflex = 49;
        const struct {
            std::uint32_t key;
            std::uint8_t mods;
            const char16_t* text;
        } keys[] = {
            {e->xKeyCode, 0, u"e"},   {e->xKeyCode, 0, u"e"},    {deadCircumflex, 0, u""},
            {e->xKeyCode, 0, u"ê"},   {e->xKeyCode, 0x01, u"E"}, {e->xKeyCode, 0x01, u"E"},
            {deadCircumflex, 0, u""}, {e->xKeyCode, 0x01, u"Ê"}, {e->xKeyCode, 0, u"e"},
        };
        std::uint8_t mods = 0;
        for (std::size_t index = 0; index < std::size(keys); ++index) {
            // Told only when it changes, as the server does.
            if (keys[index].mods != mods) {
                mods = keys[index].mods;
                decoder.setServerState(mods, 0, 0, 0, 0, 0);
            }
            EXPECT_EQ(decoder.press(keys[index].key).text, keys[index].text) << "key " << index;
            EXPECT_EQ(decoder.flags(), keys[index].mods != 0 ? KeyEventFlags::shift : EventFlags{0});
            EXPECT_EQ(decoder.coreModifiers(), keys[index].mods);
        }
    }
    xcb_disconnect(connection);
}

}  // namespace
}  // namespace qm
