// Arbitrary bytes as the accessibility bus's stream, read whole and read in
// pieces of sizes the input chooses: the same messages come out in the same
// order either way, up to the same end (no whole message yet, or no message
// at all), and nothing read reaches outside the bytes given. A call the
// reader writes itself reads back as that call.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzBudget.h"
#include "platform/linux/accessibility/AtSpiBusWire.h"

namespace {

using Wire = qm::AtSpiBusWire;

constexpr const char* kName = "AtSpiBusWireFuzzer";

void check(bool condition, const char* what)
{
    qm::fuzz::check(kName, condition, what);
}

// A header copied out of the reader's buffer, to be compared once it moved on.
struct HeardMessage {
    Wire::Type type;
    std::uint32_t serial;
    std::uint32_t replySerial;
    std::string sender;
    std::string path;
    std::string interface;
    std::string member;

    bool operator==(const HeardMessage&) const = default;
};

HeardMessage heardFrom(const Wire::Header& header)
{
    return {header.type,
            header.serial,
            header.replySerial,
            std::string(header.sender),
            std::string(header.path),
            std::string(header.interface),
            std::string(header.member)};
}

bool within(std::string_view view, const char* begin, const char* end)
{
    const auto from = reinterpret_cast<std::uintptr_t>(view.data());
    return view.empty() || (from >= reinterpret_cast<std::uintptr_t>(begin) &&
                            from + view.size() <= reinterpret_cast<std::uintptr_t>(end));
}

// Takes every whole message the wire holds; the last result is the end.
Wire::Next drain(Wire& wire, std::vector<HeardMessage>& heard, const char* begin, const char* end)
{
    Wire::Header header;
    Wire::Next next = Wire::Next::incomplete;
    while ((next = wire.next(header)) == Wire::Next::message) {
        check(within(header.sender, begin, end) && within(header.path, begin, end) &&
                  within(header.interface, begin, end) && within(header.member, begin, end),
              "a header's field points outside the bytes read");
        heard.push_back(heardFrom(header));
    }
    return next;
}

void checkDaemonCall(std::string_view argument, std::uint32_t serial, bool noReply)
{
    const std::string call = Wire::daemonCall(serial, "AddMatch", argument, noReply);
    Wire wire;
    wire.append(call);
    Wire::Header header;
    check(wire.next(header) == Wire::Next::message, "a call written here does not read as a message");
    check(header.type == Wire::Type::methodCall && header.serial == serial &&
              header.path == "/org/freedesktop/DBus" && header.interface == "org.freedesktop.DBus" &&
              header.member == "AddMatch",
          "a call written here reads back as another");
    check(wire.next(header) == Wire::Next::incomplete, "a call written here leaves bytes behind");
}

}  // namespace

// Layout: a byte choosing how the stream is cut, then the stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const std::uint8_t cut = data[0];
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    Wire whole;
    whole.append(stream);
    std::vector<HeardMessage> wholeHeard;
    const char* wholeBegin = whole.space(0) - stream.size();
    const Wire::Next wholeEnd = drain(whole, wholeHeard, wholeBegin, wholeBegin + stream.size());

    // The pieces: sizes 1 to 64 taken in turn from the stream's own bytes,
    // through space() and commit() as the socket's reads go.
    Wire pieces;
    std::vector<HeardMessage> piecesHeard;
    Wire::Next piecesEnd = Wire::Next::incomplete;
    std::size_t at = 0;
    std::size_t turn = 0;
    while (at < stream.size() && piecesEnd != Wire::Next::broken) {
        const auto choice = static_cast<std::uint8_t>(stream[(turn++ * 31 + cut) % stream.size()]);
        const std::size_t length = std::min<std::size_t>(1 + (choice ^ cut) % 64, stream.size() - at);
        char* into = pieces.space(length);
        check(pieces.spaceLeft() >= length, "less room than asked for");
        std::copy_n(stream.data() + at, length, into);
        pieces.commit(length);
        at += length;
        // Only the bytes given so far are in the buffer.
        const char* end = into + length;
        piecesEnd = drain(pieces, piecesHeard, end - at, end);
    }
    if (piecesEnd == Wire::Next::broken) {
        check(wholeEnd == Wire::Next::broken, "read in pieces, a stream breaks that read whole does not");
        check(piecesHeard.size() == wholeHeard.size(), "a broken stream gave other messages in pieces");
    } else {
        check(wholeEnd == piecesEnd, "read in pieces, a stream ends otherwise than read whole");
    }
    check(piecesHeard == wholeHeard, "read in pieces, a stream gives other messages than read whole");

    checkDaemonCall(stream.substr(0, 300), static_cast<std::uint32_t>(size) * 2654435761U, (cut & 1) != 0);
    return 0;
}
