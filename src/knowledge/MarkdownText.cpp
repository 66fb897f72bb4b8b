#include "knowledge/MarkdownText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/Text.h"

namespace qm::markdown {
namespace {

// The byte length of the white-space character at `at`, 0 when there is none.
std::size_t spaceAt(std::string_view text, std::size_t at)
{
    const auto first = static_cast<unsigned char>(text[at]);
    if (first < 0x80) {
        return first == ' ' || (first >= '\t' && first <= '\r') ? 1 : 0;
    }
    UChar32 c = 0;
    auto offset = static_cast<std::int32_t>(at);
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), offset,
            static_cast<std::int32_t>(text.size()), c);
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) ? static_cast<std::size_t>(offset) - at : 0;
}

// The bytes of the heading marks and the white space after them that open
// the text; 0 when it opens otherwise.
std::size_t openingHeadingBytes(std::string_view text)
{
    std::size_t marks = 0;
    while (marks < text.size() && text[marks] == '#') {
        ++marks;
    }
    std::size_t end = marks;
    while (marks > 0 && end < text.size()) {
        const auto length = spaceAt(text, end);
        if (length == 0) {
            break;
        }
        end += length;
    }
    return end > marks ? end : 0;
}

// Per byte of an 8-byte word, its high bit: set where the byte is `c`.
constexpr std::uint64_t bytesEqual(std::uint64_t word, unsigned char c)
{
    constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7fULL;
    const std::uint64_t x = word ^ (0x0101010101010101ULL * c);
    return ~(((x & low7) + low7) | x | low7);
}

// Set where the byte is ASCII below a blank, or not ASCII.
constexpr std::uint64_t bytesControlOrWide(std::uint64_t word)
{
    constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7fULL;
    return ~((word & low7) + 0x6060606060606060ULL) | word;
}

// Steps 2, 5 and the start of 6 over text[from..], written to the front of
// `text`: every "*" and "_" dropped, every run of white space one blank, none
// at the start (one may remain at the end). Eight bytes at a time where none
// of them is one to drop or to change: most words of a note, each a blank
// apart. The separate passes of each step, byte by byte, were most of what
// reading a note cost. Each run of white space may be cut down before the
// links are replaced, as a link or an image only ever begins or ends on a
// bracket or a parenthesis: the runs on either side of one that goes are
// joined as the text is written again (Writer). The new length; absent,
// and the text in pieces, where it is not valid UTF-8: the check of each
// character beyond ASCII is made here rather than in a pass of its own.
std::optional<std::size_t> unmarkedWithSpaceRunsJoined(std::string& text, std::size_t from)
{
    static_assert(std::endian::native == std::endian::little, "a word's first byte is its lowest");
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    char* data = text.data();
    const std::size_t size = text.size();
    std::size_t written = 0;
    // The last byte written is a blank, or none was written yet.
    bool blank = true;
    std::size_t at = from;
    while (at < size) {
        if (at + 8 <= size) {
            std::uint64_t word = 0;
            std::memcpy(&word, data + at, 8);
            const std::uint64_t blanks = bytesEqual(word, ' ') & high;
            // A blank after a blank, also one before this word.
            const std::uint64_t repeated = (blanks & (blanks << 8)) | (blank ? blanks & 0x80 : 0);
            const std::uint64_t changed =
                (bytesControlOrWide(word) | bytesEqual(word, '*') | bytesEqual(word, '_')) & high;
            if ((changed | repeated) == 0) {
                std::memcpy(data + written, &word, 8);
                written += 8;
                at += 8;
                blank = (word >> 56) == ' ';
                continue;
            }
        }
        // One word, or what is left, a byte at a time.
        for (const std::size_t end = std::min(at + 8, size); at < end;) {
            const auto c = static_cast<unsigned char>(data[at]);
            if (c >= 0x80) {
                UChar32 decoded = 0;
                auto next = static_cast<std::int32_t>(at);
                U8_NEXT(reinterpret_cast<const std::uint8_t*>(data), next, static_cast<std::int32_t>(size),
                        decoded);
                if (decoded < 0) {
                    return std::nullopt;
                }
                // Only these lead bytes begin a white-space character beyond
                // ASCII (U+0085 to U+3000): the others need not be looked up.
                const bool mayBeSpace = c == 0xc2 || (c >= 0xe1 && c <= 0xe3);
                if (mayBeSpace && u_hasBinaryProperty(decoded, UCHAR_WHITE_SPACE)) {
                    data[written] = ' ';
                    written += blank ? 0 : 1;
                    blank = true;
                } else {
                    std::memmove(data + written, data + at, static_cast<std::size_t>(next) - at);
                    written += static_cast<std::size_t>(next) - at;
                    blank = false;
                }
                at = static_cast<std::size_t>(next);
                continue;
            }
            const bool space = c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
            const bool mark = c == '*' || c == '_';
            data[written] = space ? ' ' : static_cast<char>(c);
            written += mark || (space && blank) ? 0 : 1;
            blank = mark ? blank : space;
            ++at;
        }
    }
    return written;
}

// The first `c` at or after `from`, remembered between calls whose `from`
// only grows, so a text full of openers is still walked once.
class NextOf {
public:
    NextOf(std::string_view text, char c) : text_(text), c_(c) {}

    std::size_t from(std::size_t from)
    {
        // Nothing of `c_` lies between searched_ and found_.
        if (searched_ != std::string_view::npos && searched_ <= from &&
            (found_ == std::string_view::npos || found_ >= from)) {
            return found_;
        }
        found_ = text_.find(c_, from);
        searched_ = from;
        return found_;
    }

private:
    std::string_view text_;
    char c_;
    std::size_t found_ = std::string_view::npos;
    std::size_t searched_ = std::string_view::npos;
};

// Writes pieces of a text back to its own front, each from at or after where
// the last ended, joining a blank that ends what is written with one that
// begins the next piece, and dropping one that would begin the text.
class Writer {
public:
    explicit Writer(std::string& text) : text_(text) {}

    void append(std::size_t from, std::size_t length)
    {
        if (length > 0 && text_[from] == ' ' && (written_ == 0 || text_[written_ - 1] == ' ')) {
            ++from;
            --length;
        }
        if (from != written_ && length > 0) {
            std::memmove(text_.data() + written_, text_.data() + from, length);
        }
        written_ += length;
    }
    std::size_t written() const { return written_; }

private:
    std::string& text_;
    std::size_t written_ = 0;
};

// Replaces each "[text](target)" (after a "!" when `image`) by its text, or by
// nothing for an image, in place. The text may be empty only for an image;
// the target never. Neither holds the bracket that closes it.
void replaceBracketedLinks(std::string& text, bool image)
{
    const std::string_view view(text);
    NextOf closingBracket(view, ']');
    NextOf closingParenthesis(view, ')');
    const std::string_view opener = image ? "![" : "[";
    Writer out(text);
    std::size_t at = 0;
    while (at < view.size()) {
        // Everything before the next opener is kept as it stands.
        const auto candidate = view.find(opener, at);
        if (candidate == std::string_view::npos) {
            break;
        }
        out.append(at, candidate - at);
        at = candidate;
        const std::size_t open = at + opener.size() - 1;
        const auto close = closingBracket.from(open + 1);
        if (close == std::string_view::npos) {
            break;
        }
        const bool hasText = image || close > open + 1;
        if (hasText && close + 1 < view.size() && view[close + 1] == '(') {
            const auto end = closingParenthesis.from(close + 2);
            if (end != std::string_view::npos && end > close + 2) {
                if (!image) {
                    out.append(open + 1, close - open - 1);
                }
                at = end + 1;
                continue;
            }
        }
        out.append(at, 1);
        ++at;
    }
    if (at < view.size()) {
        out.append(at, view.size() - at);
    }
    text.resize(out.written());
}

// Steps 1 to 6 over text in its own bytes: what is written never passes
// what has been read. False, and the text in pieces, where it is not valid
// UTF-8.
bool strippedInPlaceIfValid(std::string& text)
{
    const auto length = unmarkedWithSpaceRunsJoined(text, openingHeadingBytes(text));
    if (!length) {
        return false;
    }
    text.resize(*length);
    // A pass finds nothing to replace without its opener in the text.
    if (text.find('[') != std::string::npos) {
        replaceBracketedLinks(text, false);
        if (text.find("![") != std::string::npos) {
            replaceBracketedLinks(text, true);
        }
    }
    if (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return true;
}

}  // namespace

std::string strippedToOneLine(std::string_view text)
{
    std::string stripped(text);
    if (!strippedInPlaceIfValid(stripped)) {
        // Text to be repaired, seldom: read once more.
        stripped = text::validUtf8(text);
        strippedInPlaceIfValid(stripped);
    }
    return stripped;
}

std::optional<std::string> strippedToOneLineIfValid(std::string text)
{
    if (!strippedInPlaceIfValid(text)) {
        return std::nullopt;
    }
    return text;
}

}  // namespace qm::markdown
