/*
 * Checks AtSpiBusWire against messages that GDBus and libdbus build themselves: their blobs are
 * appended to a Wire and read back through next(), which yields message, incomplete or broken
 * together with a parsed Header. Appended bytes accumulate, so one Wire can hold a stream of
 * several messages that next() hands out in order, saying incomplete until a whole one is
 * buffered. daemonCall's output is checked the other way round, by libdbus demarshalling it. A
 * hand-edited header tells corrupt prefixes apart from unknown header fields.
 */
#include <cstring>
#include <string>
#include <string_view>

#include <dbus/dbus.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "platform/linux/accessibility/AtSpiBusWire.h"

namespace qm::test {
namespace {

using Wire = AtSpiBusWire;

// A caret move as an application's bus library writes it, in the byte order
// given, with the sender the bus daemon adds.
std::string caretMoveBlob(GDBusMessageByteOrder order, const char* sender, const char* path)
{
    // The body has the AT-SPI event signature: an empty detail string, 3 and 0 as the integers, an
    // int32 variant, and a null builder, which gives an empty a{sv}.
    GDBusMessage* message = g_dbus_message_new_signal(path, "org.a11y.atspi.Event.Object", "TextCaretMoved");
    // An application does not write a sender; the bus daemon adds it, so it is set here to give
    // the reader a sender field to parse.
    g_dbus_message_set_sender(message, sender);
    g_dbus_message_set_body(message, g_variant_new("(siiva{sv})", "", 3, 0, g_variant_new_int32(0), nullptr));
    // to_blob writes header and body in this order, so the big-endian case exercises the reader's
    // byte swapping.
    g_dbus_message_set_byte_order(message, order);
    gsize size = 0;
    // The blob is allocated for the caller, so it is copied into the string and freed, and the
    // message reference is dropped.
    guchar* blob = g_dbus_message_to_blob(message, &size, G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
    std::string bytes(reinterpret_cast<const char*>(blob), size);
    g_free(blob);
    g_object_unref(message);
    return bytes;
}

std::string methodReturnBlob(std::uint32_t replySerial, bool error)
{
    // The call is never sent; it exists only so the reply can take its serial.
    DBusMessage* call = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "AddMatch");
    // Both reply constructors copy the call's serial into the reply-serial field, which the cases
    // expect in Header::replySerial.
    dbus_message_set_serial(call, replySerial);
    DBusMessage* reply =
        error ? dbus_message_new_error(call, "org.freedesktop.DBus.Error.MatchRuleInvalid", "no such rule")
              : dbus_message_new_method_return(call);
    dbus_message_set_sender(reply, "org.freedesktop.DBus");
    // The reply's own serial, kept distinct from the reply serial under test.
    dbus_message_set_serial(reply, 9);
    char* marshalled = nullptr;
    int length = 0;
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_TRUE(dbus_message_marshal(reply, &marshalled, &length));
    std::string bytes(marshalled, static_cast<std::size_t>(length));
    dbus_free(marshalled);
    dbus_message_unref(reply);
    dbus_message_unref(call);
    return bytes;
}

// The headers of messages written by both bus libraries, in both byte
// orders, read back whole; and a stream of several of them read one by one.
TEST(AtSpiBusWireTest, ReadsTheHeadersOfMessagesTheBusLibrariesWrite)
{
    // Replies carry no path or member field, so those read as empty; only signals have an
    // interface checked.
    const struct {
        const char* label;
        std::string bytes;
        Wire::Type type;
        std::uint32_t replySerial;
        std::string_view sender;
        std::string_view path;
        std::string_view member;
    } cases[] = {
        {"signal, little-endian",
         caretMoveBlob(G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN, ":1.7", "/org/a11y/1"), Wire::Type::signal, 0,
         ":1.7", "/org/a11y/1", "TextCaretMoved"},
        {"signal, big-endian",
         caretMoveBlob(G_DBUS_MESSAGE_BYTE_ORDER_BIG_ENDIAN, ":1.42", "/org/a11y/accessible/12"),
         Wire::Type::signal, 0, ":1.42", "/org/a11y/accessible/12", "TextCaretMoved"},
        {"method return", methodReturnBlob(1234567, false), Wire::Type::methodReturn, 1234567,
         "org.freedesktop.DBus", "", ""},
        {"error", methodReturnBlob(77, true), Wire::Type::error, 77, "org.freedesktop.DBus", "", ""},
    };
    // Collects every case's bytes back to back, for the second loop to read as one stream.
    Wire stream;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.label);
        // A fresh Wire per case keeps an earlier message from masking a parse error in this one.
        Wire wire;
        wire.append(each.bytes);
        Wire::Header header;
        ASSERT_EQ(wire.next(header), Wire::Next::message);
        EXPECT_EQ(header.type, each.type);
        EXPECT_EQ(header.replySerial, each.replySerial);
        EXPECT_EQ(header.sender, each.sender);
        EXPECT_EQ(header.path, each.path);
        EXPECT_EQ(header.member, each.member);
        if (each.type == Wire::Type::signal) {
            EXPECT_EQ(header.interface, "org.a11y.atspi.Event.Object");
        }
        // With the one message consumed and nothing more appended, the buffer is empty, which must
        // read as incomplete, not broken.
        EXPECT_EQ(wire.next(header), Wire::Next::incomplete);
        stream.append(each.bytes);
    }
    Wire::Header header;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.label);
        ASSERT_EQ(stream.next(header), Wire::Next::message);
        EXPECT_EQ(header.type, each.type);
        EXPECT_EQ(header.sender, each.sender);
    }
    EXPECT_EQ(stream.next(header), Wire::Next::incomplete);
}

// A message that comes a byte at a time is read once it is whole, and not
// before; the one after it starts where it ends.
TEST(AtSpiBusWireTest, WaitsForTheWholeMessage)
{
    // A big-endian signal followed by a reply in this machine's order checks that each message's
    // own first byte decides how it is read.
    const std::string first = caretMoveBlob(G_DBUS_MESSAGE_BYTE_ORDER_BIG_ENDIAN, ":1.3", "/a");
    const std::string second = methodReturnBlob(5, false);
    const std::string both = first + second;
    Wire wire;
    Wire::Header header;
    int read = 0;
    // One next() after each appended byte; only the byte ending a message may yield one, e.g.
    // index first.size() - 1 completes the signal.
    for (std::size_t index = 0; index < both.size(); ++index) {
        wire.append(both.substr(index, 1));
        const Wire::Next next = wire.next(header);
        if (index + 1 == first.size() || index + 1 == both.size()) {
            ASSERT_EQ(next, Wire::Next::message) << "after byte " << index;
            ++read;
            EXPECT_EQ(header.type, read == 1 ? Wire::Type::signal : Wire::Type::methodReturn);
        } else {
            // A partial header or body, however short, must read as incomplete and never as
            // broken.
            ASSERT_EQ(next, Wire::Next::incomplete) << "after byte " << index;
        }
    }
    EXPECT_EQ(read, 2);
}

// The calls to the bus daemon are messages libdbus takes as well formed, with
// their flag and argument.
TEST(AtSpiBusWireTest, WritesCallsTheBusLibraryReads)
{
    // RemoveMatch goes with the no-reply flag and AddMatch without it, covering both states of the
    // flag.
    for (const bool noReply : {false, true}) {
        const std::string rule = "type='signal',sender=':1.9',member='TextCaretMoved'";
        const std::string bytes = Wire::daemonCall(42, noReply ? "RemoveMatch" : "AddMatch", rule, noReply);
        DBusError error;
        dbus_error_init(&error);
        // libdbus demarshalling checks the bytes independently of Wire's own reader.
        DBusMessage* message = dbus_message_demarshal(bytes.data(), static_cast<int>(bytes.size()), &error);
        ASSERT_NE(message, nullptr) << error.message;
        EXPECT_EQ(dbus_message_get_type(message), DBUS_MESSAGE_TYPE_METHOD_CALL);
        EXPECT_EQ(dbus_message_get_serial(message), 42U);
        EXPECT_STREQ(dbus_message_get_member(message), noReply ? "RemoveMatch" : "AddMatch");
        EXPECT_STREQ(dbus_message_get_destination(message), "org.freedesktop.DBus");
        EXPECT_EQ(dbus_message_get_no_reply(message), noReply ? TRUE : FALSE);
        const char* argument = nullptr;
        // The single string argument must be the match rule, unchanged.
        EXPECT_TRUE(dbus_message_get_args(message, &error, DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID));
        EXPECT_EQ(std::string(argument != nullptr ? argument : ""), rule);
        dbus_message_unref(message);
        dbus_error_free(&error);

        // Wire must also read back its own output as a method call with the given serial.
        Wire wire;
        wire.append(bytes);
        Wire::Header header;
        ASSERT_EQ(wire.next(header), Wire::Next::message);
        EXPECT_EQ(header.type, Wire::Type::methodCall);
        EXPECT_EQ(header.serial, 42U);
    }
}

// Bytes that are no message end the stream; a message with a header field
// of a kind not read here is taken whole, so the next one still reads.
TEST(AtSpiBusWireTest, TellsBrokenStreamsFromFieldsItCannotRead)
{
    // Byte 0 is the endianness mark, 'l' or 'B'; any other value makes the stream unreadable.
    std::string badOrder = methodReturnBlob(5, false);
    badOrder[0] = 'x';
    std::string tooLong = methodReturnBlob(5, false);
    // Bytes 4 to 7 hold the body length; 0x7f7f7f7f in either order is far over the D-Bus maximum
    // message size, so the reader must call it broken instead of waiting for more.
    tooLong[4] = tooLong[5] = tooLong[6] = tooLong[7] = '\x7f';
    for (const std::string& bytes : {badOrder, tooLong}) {
        Wire wire;
        wire.append(bytes);
        Wire::Header header;
        EXPECT_EQ(wire.next(header), Wire::Next::broken);
    }

    // An extra header field holding an array (code 100, signature "ai").
    std::string odd = methodReturnBlob(5, false);
    std::uint32_t fieldsLength = 0;
    // The header fields array's length sits at offset 12; libdbus writes in this machine's order,
    // so a plain memcpy reads it.
    std::memcpy(&fieldsLength, odd.data() + 12, 4);
    const std::size_t fieldsEnd = 16 + fieldsLength;
    // Each header field is a struct and starts on an 8-byte boundary; e.g. fieldsEnd 77 gives 3
    // padding bytes, up to 80.
    std::string field(static_cast<std::size_t>((fieldsEnd + 7) / 8 * 8 - fieldsEnd), '\0');
    field += std::string("\x64\x02"
                         "ai\0",
                         5);
    field += std::string(3, '\0');                    // to the array's length
    field += std::string("\x04\0\0\0\x01\0\0\0", 8);  // one int32
    // The body begins at the 8-byte boundary after the original fields, so it is cut from there
    // and reattached after the grown header.
    const std::string body = odd.substr((fieldsEnd + 7) / 8 * 8);
    std::string header = odd.substr(0, fieldsEnd) + field;
    // The stored fields length excludes the 16-byte fixed part and the trailing padding added
    // next.
    const auto newLength = static_cast<std::uint32_t>(header.size() - 16);
    std::memcpy(header.data() + 12, &newLength, 4);
    // The header is padded to 8 again so the body starts aligned.
    header.resize((header.size() + 7) / 8 * 8, '\0');
    odd = header + body;
    ASSERT_EQ(odd[0], 'l') << "written in this machine's order";

    Wire wire;
    wire.append(odd);
    wire.append(caretMoveBlob(G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN, ":1.5", "/b"));
    Wire::Header read;
    ASSERT_EQ(wire.next(read), Wire::Next::message);
    // The unknown field is skipped by its signature: the message is reported with type invalid,
    // yet taken whole, so the signal after it still parses.
    EXPECT_EQ(read.type, Wire::Type::invalid);
    ASSERT_EQ(wire.next(read), Wire::Next::message);
    EXPECT_EQ(read.type, Wire::Type::signal);
    EXPECT_EQ(read.path, "/b");
}

}  // namespace
}  // namespace qm::test
