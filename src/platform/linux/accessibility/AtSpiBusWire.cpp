/*
 * Writes the daemon calls a signal-only connection needs and reads message headers in place from a
 * byte buffer. space, commit and append fill the buffer at end_. next() checks the 16-byte fixed
 * header and its lengths against the limit. It takes a message only once all of it is buffered,
 * then walks the header fields into a Header whose views point into the buffer. WireHeaderFields
 * does the bounds-checked reading and swaps 32-bit values when the message's byte order differs
 * from the host's. daemonCall writes in host order and marks it with the matching endian byte.
 */
#include "platform/linux/accessibility/AtSpiBusWire.h"

#include <bit>
#include <cstring>

namespace qm {
namespace {

// The bus's limit on a message's length.
constexpr std::size_t wireMessageLimit = std::size_t{1} << 27;
// Endian byte, type, flags, version, then body length, serial and the fields array's length at
// offset 12.
constexpr std::size_t wireFixedHeader = 16;

// The first byte of every message: 'l' for little-endian, 'B' for big-endian.
constexpr char wireHostEndian = std::endian::native == std::endian::little ? 'l' : 'B';

// Rounds up to a multiple of `to`: offset 13 with `to` 8 gives (13 + 7) / 8 * 8 = 16; 16 stays 16.
std::size_t wireAlign(std::size_t offset, std::size_t to)
{
    return (offset + to - 1) / to * to;
}

// Reads the fields of one header, bounds checked, in the byte order the
// message was written in.
class WireHeaderFields {
public:
    WireHeaderFields(const char* message, std::size_t end, bool swapped)
        : message_(message), end_(end), swapped_(swapped)
    {
    }

    // Fails without moving `at` when the byte lies past end_.
    bool byte(std::size_t& at, std::uint8_t& value) const
    {
        if (at + 1 > end_) {
            return false;
        }
        value = static_cast<std::uint8_t>(message_[at++]);
        return true;
    }

    // Aligns to 4 first, as the wire format requires; `at` keeps the aligned value even when the
    // read then fails.
    bool uint32(std::size_t& at, std::uint32_t& value) const
    {
        at = wireAlign(at, 4);
        if (at + 4 > end_) {
            return false;
        }
        std::memcpy(&value, message_ + at, 4);
        value = swapped_ ? __builtin_bswap32(value) : value;
        at += 4;
        return true;
    }

    // A string or object path (32-bit length), or a signature (8-bit length).
    bool text(std::size_t& at, bool shortLength, std::string_view& value) const
    {
        std::uint32_t length = 0;
        if (shortLength) {
            std::uint8_t shortValue = 0;
            if (!byte(at, shortValue)) {
                return false;
            }
            length = shortValue;
        } else if (!uint32(at, length)) {
            return false;
        }
        // The terminating NUL must lie inside the bounds; testing length against end_ first keeps
        // at + length from overflowing. With end_ 32, at 20 and length 10, 31 fits and
        // message_[30] must be NUL.
        if (length >= end_ || at + length + 1 > end_ || message_[at + length] != '\0') {
            return false;
        }
        value = std::string_view(message_ + at, length);
        at += length + 1;
        return true;
    }

private:
    const char* message_;
    std::size_t end_;
    bool swapped_;
};

// Host byte order, matching the endian byte daemonCall writes first.
void wirePut32(std::string& out, std::uint32_t value)
{
    out.append(reinterpret_cast<const char*>(&value), 4);
}

void wirePad(std::string& out, std::size_t to)
{
    out.resize(wireAlign(out.size(), to), '\0');
}

// One header field: aligned to 8, the field code, a one-type signature, then the value; a
// signature value has a one-byte length, strings and paths a 32-bit one, already 4-aligned here.
void wireField(std::string& out, std::uint8_t code, char type, std::string_view value)
{
    wirePad(out, 8);
    out += static_cast<char>(code);
    out += '\1';
    out += type;
    out += '\0';
    if (type == 'g') {
        out += static_cast<char>(value.size());
    } else {
        wirePut32(out, static_cast<std::uint32_t>(value.size()));
    }
    out.append(value);
    out += '\0';
}

}  // namespace

// Flag 0x1 asks for no reply. The body is one string, a 32-bit length plus the bytes plus NUL, so
// a 10-byte argument gives a body of 15.
std::string AtSpiBusWire::daemonCall(std::uint32_t serial, std::string_view member, std::string_view argument,
                                     bool noReply)
{
    constexpr std::string_view daemon = "org.freedesktop.DBus";
    std::string out;
    out += wireHostEndian;
    out += static_cast<char>(Type::methodCall);
    out += static_cast<char>(noReply ? 0x1 : 0x0);
    out += '\1';
    const std::uint32_t bodyLength = static_cast<std::uint32_t>(4 + argument.size() + 1);
    wirePut32(out, bodyLength);
    wirePut32(out, serial);
    wirePut32(out, 0);  // the fields' length, known below
    wireField(out, 1, 'o', "/org/freedesktop/DBus");
    wireField(out, 2, 's', daemon);
    wireField(out, 3, 's', member);
    wireField(out, 6, 's', daemon);
    wireField(out, 8, 'g', "s");
    // Measured from byte 16 to the last field's NUL, before the padding that follows, and written
    // into the slot left at offset 12.
    const auto fieldsLength = static_cast<std::uint32_t>(out.size() - wireFixedHeader);
    std::memcpy(out.data() + 12, &fieldsLength, 4);
    // The body starts on an 8-byte boundary after the fields.
    wirePad(out, 8);
    wirePut32(out, static_cast<std::uint32_t>(argument.size()));
    out.append(argument);
    out += '\0';
    return out;
}

// An emptied buffer starts over at the front; otherwise the unread bytes move to the front before
// the buffer grows. For example, with size 4096, begin_ 4000, end_ 4090 and 4096 wanted, 90 bytes
// move down and the buffer grows to 4186.
char* AtSpiBusWire::space(std::size_t bytes)
{
    if (begin_ == end_) {
        begin_ = end_ = 0;
    }
    if (buffer_.size() - end_ < bytes) {
        // What is left of the stream moves to the front first.
        if (begin_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        if (buffer_.size() - end_ < bytes) {
            buffer_.resize(end_ + bytes);
        }
    }
    return buffer_.data() + end_;
}

void AtSpiBusWire::append(std::string_view bytes)
{
    if (bytes.empty()) {
        return;
    }
    std::memcpy(space(bytes.size()), bytes.data(), bytes.size());
    commit(bytes.size());
}

AtSpiBusWire::Next AtSpiBusWire::next(Header& header)
{
    const std::size_t available = end_ - begin_;
    if (available < wireFixedHeader) {
        return Next::incomplete;
    }
    const char* message = buffer_.data() + begin_;
    // Only the two endian bytes and protocol version 1 are accepted; anything else makes the
    // stream unreadable.
    if ((message[0] != 'l' && message[0] != 'B') || message[3] != '\1') {
        return Next::broken;
    }
    const bool swapped = message[0] != wireHostEndian;
    // Bounded by the fixed header, which is known to be available, so the three reads below cannot
    // fail.
    const WireHeaderFields read(message, wireFixedHeader, swapped);
    std::size_t at = 4;
    std::uint32_t bodyLength = 0;
    std::uint32_t serial = 0;
    std::uint32_t fieldsLength = 0;
    read.uint32(at, bodyLength);
    read.uint32(at, serial);
    read.uint32(at, fieldsLength);
    // Each length is checked on its own before they are added, so the sum below cannot overflow.
    if (fieldsLength > wireMessageLimit || bodyLength > wireMessageLimit) {
        return Next::broken;
    }
    const std::size_t fieldsEnd = wireFixedHeader + fieldsLength;
    // For example, a fields length of 90 ends at 106, aligns to 112, and a 15-byte body makes 127.
    const std::size_t total = wireAlign(fieldsEnd, 8) + bodyLength;
    if (total > wireMessageLimit) {
        return Next::broken;
    }
    if (available < total) {
        return Next::incomplete;
    }
    // The message is taken before its fields are read, so one with an unreadable field is still
    // removed from the stream.
    begin_ += total;

    header = Header{};
    header.serial = serial;
    const auto type = static_cast<std::uint8_t>(message[1]);
    // Bounded by the end of the fields, so no field can read into the padding or the body.
    const WireHeaderFields fields(message, fieldsEnd, swapped);
    at = wireFixedHeader;
    while (at < fieldsEnd) {
        at = wireAlign(at, 8);
        std::uint8_t code = 0;
        std::string_view signature;
        // Each field's signature must be a single type code; a field of another kind leaves an
        // empty header of type invalid.
        if (!fields.byte(at, code) || !fields.text(at, true, signature) || signature.size() != 1) {
            header = Header{};  // type invalid: a field of a kind not read here
            return Next::message;
        }
        bool read = false;
        switch (signature[0]) {
        case 's':
        case 'o': {
            std::string_view value;
            read = fields.text(at, false, value);
            // Field codes 1, 2, 3 and 7 are path, interface, member and sender; other string
            // fields are read past and dropped.
            switch (code) {
            case 1:
                header.path = value;
                break;
            case 2:
                header.interface = value;
                break;
            case 3:
                header.member = value;
                break;
            case 7:
                header.sender = value;
                break;
            default:
                break;
            }
            break;
        }
        case 'g': {
            std::string_view value;
            read = fields.text(at, true, value);
            break;
        }
        case 'u': {
            std::uint32_t value = 0;
            read = fields.uint32(at, value);
            // Code 5 is the serial of the call a return or an error answers.
            if (code == 5) {
                header.replySerial = value;
            }
            break;
        }
        // A single-code type not handled here leaves `read` false, so the header is emptied.
        default:
            break;
        }
        if (!read) {
            header = Header{};
            return Next::message;
        }
    }
    // A type byte outside 1 to 4 leaves the type invalid, even though the fields were filled.
    if (type >= static_cast<std::uint8_t>(Type::methodCall) &&
        type <= static_cast<std::uint8_t>(Type::signal)) {
        header.type = static_cast<Type>(type);
    }
    return Next::message;
}

}  // namespace qm
