/*
 * Packs a worker's answers into length-prefixed binary frames and turns such bytes back into
 * events. FrameWriter appends to one buffer, with begin() and end() around each frame's fields, in
 * the same order in which FrameDecoder::frame() reads them through Fields. FrameDecoder takes
 * bytes by feed(), or by room() and then received(), and keeps state between frames: the greeting
 * comes first, and a message gathers its pieces until MessageEnd releases it as one event. The
 * first broken rule ends decoding. A Selection is packed separately, as fixed bytes outside the
 * frames.
 */
#include "extract/sandbox/ReaderProtocol.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace extract::sandbox {

void FrameWriter::begin(FrameType type)
{
    // Kept as an offset, since an append may move the buffer's storage before end() goes back to
    // the length.
    m_frameStart = m_buffer.size();
    // Holds the place of the length, which is known only once the fields are written.
    u32(0);
    u8(static_cast<std::uint8_t>(type));
}

void FrameWriter::end()
{
    // The length counts the type byte and the fields but not itself. A Done frame with an empty
    // error takes 4 + 1 + 4 = 9 bytes and carries the length 5.
    const auto length = static_cast<std::uint32_t>(m_buffer.size() - m_frameStart - sizeof(std::uint32_t));
    std::memcpy(m_buffer.data() + m_frameStart, &length, sizeof length);
}

void FrameWriter::u8(std::uint8_t value)
{
    m_buffer.push_back(static_cast<char>(value));
}

void FrameWriter::u32(std::uint32_t value)
{
    m_buffer.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void FrameWriter::u64(std::uint64_t value)
{
    m_buffer.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void FrameWriter::text(std::string_view text)
{
    u32(static_cast<std::uint32_t>(text.size()));
    m_buffer.append(text);
}

void FrameWriter::texts(const std::vector<std::string>& texts)
{
    // Entries past the bound are dropped here, because Fields::texts() refuses a larger count and
    // with it the whole stream.
    const std::size_t count = std::min<std::size_t>(texts.size(), MaxTraitEntries);
    u32(static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i)
        text(std::string_view(texts[i]).substr(0, 4096));
}

void FrameWriter::hello(const Hello& hello)
{
    begin(FrameType::Hello);
    text(hello.mailError.substr(0, 4096));
    text(hello.archiveError.substr(0, 4096));
    u8(hello.filtered ? 1 : 0);
    text(hello.filterError.substr(0, 4096));
    end();
}

void FrameWriter::message(const std::string& name,
                          std::uint64_t fileTime,
                          const std::string& dateHeader,
                          const std::string& damage,
                          const people::MessageTraits& traits,
                          std::uint64_t next)
{
    begin(FrameType::Message);
    text(std::string_view(name).substr(0, 1u << 20));
    u64(fileTime);
    text(std::string_view(dateHeader).substr(0, 1u << 20));
    text(std::string_view(damage).substr(0, 1u << 20));
    u8(traits.automated ? 1 : 0);
    text(std::string_view(traits.listId).substr(0, 4096));
    texts(traits.listPost);
    texts(traits.listServices);
    // The count written must equal the pairs that follow, so both use the capped number.
    const std::size_t bounces = std::min<std::size_t>(traits.bounces.size(), MaxTraitEntries);
    u32(static_cast<std::uint32_t>(bounces));
    for (std::size_t i = 0; i < bounces; ++i) {
        text(std::string_view(traits.bounces[i].address).substr(0, 4096));
        text(std::string_view(traits.bounces[i].status).substr(0, 4096));
    }
    u64(next);
    end();
}

void FrameWriter::piece(const people::Piece& piece)
{
    begin(FrameType::Piece);
    text(std::string_view(piece.source).substr(0, 4096));
    // With the text cut at 64 MB, the name at 1 MB and the other two at 4 KB, a piece stays well
    // under the 80 MB a frame may have.
    text(std::string_view(piece.text).substr(0, MaxPieceText));
    u8(piece.structured ? 1 : 0);
    text(std::string_view(piece.name).substr(0, 1u << 20));
    text(std::string_view(piece.role).substr(0, 4096));
    end();
}

void FrameWriter::messageEnd()
{
    begin(FrameType::MessageEnd);
    end();
}

void FrameWriter::problem(const std::string& text)
{
    begin(FrameType::Problem);
    // The parameter hides the method of the same name, hence this->.
    this->text(std::string_view(text).substr(0, 1u << 20));
    end();
}

void FrameWriter::done(const std::string& error)
{
    begin(FrameType::Done);
    text(std::string_view(error).substr(0, 1u << 20));
    end();
}

namespace {

/// The fields of one frame, each read only when it lies wholly inside it.
class Fields
{
public:
    explicit Fields(std::string_view bytes) : m_bytes(bytes) {}

    std::optional<std::uint8_t> u8()
    {
        if (m_bytes.empty())
            return std::nullopt;
        const auto value = static_cast<std::uint8_t>(m_bytes.front());
        m_bytes.remove_prefix(1);
        return value;
    }
    template <typename T> std::optional<T> number()
    {
        if (m_bytes.size() < sizeof(T))
            return std::nullopt;
        T value;
        // Copied out rather than read through a cast pointer, as a field may start at any address.
        std::memcpy(&value, m_bytes.data(), sizeof value);
        m_bytes.remove_prefix(sizeof value);
        return value;
    }
    bool text(std::string& out)
    {
        const auto size = number<std::uint32_t>();
        // The size is compared with what is left after the size field itself, so a false size is
        // refused before anything is allocated for it.
        if (!size || *size > m_bytes.size())
            return false;
        out.assign(m_bytes.data(), *size);
        m_bytes.remove_prefix(*size);
        return true;
    }
    bool texts(std::vector<std::string>& out)
    {
        const auto count = number<std::uint32_t>();
        if (!count || *count > MaxTraitEntries)
            return false;
        // Entries are added one by one with nothing reserved for the claimed count; a count larger
        // than the frame holds fails at the first missing entry.
        for (std::uint32_t i = 0; i < *count; ++i) {
            if (!text(out.emplace_back()))
                return false;
        }
        return true;
    }
    bool bounces(std::vector<people::Bounce>& out)
    {
        const auto count = number<std::uint32_t>();
        if (!count || *count > MaxTraitEntries)
            return false;
        for (std::uint32_t i = 0; i < *count; ++i) {
            people::Bounce& bounce = out.emplace_back();
            if (!text(bounce.address) || !text(bounce.status))
                return false;
        }
        return true;
    }
    bool flag(bool& out)
    {
        const auto value = u8();
        // Only 0 and 1 are taken, the two values FrameWriter writes.
        if (!value || *value > 1)
            return false;
        out = *value == 1;
        return true;
    }
    bool finished() const
    {
        return m_bytes.empty();
    }

private:
    std::string_view m_bytes;
};

} // namespace

// The text left in m_error is what makes received() refuse all later bytes. Returns false so that
// a caller can pass the failure straight on.
bool FrameDecoder::fail(const char* why)
{
    m_error = why;
    m_begin = m_end = 0;
    m_message = {};
    return false;
}

char* FrameDecoder::room(std::size_t size)
{
    if (m_capacity - m_end < size) {
        const std::size_t held = m_end - m_begin;
        // Moving the held bytes to the front is enough only if the freed space then fits the
        // request; otherwise a larger buffer is made. With 100 bytes of capacity, 30 held and 80
        // asked for, 70 would be free, so it grows.
        if (m_capacity - held < size || m_begin == 0) {
            // What is held is at most a frame and what came with it, so this grows to a frame's bound at most.
            std::size_t capacity = std::max<std::size_t>(m_capacity * 2, 1u << 16);
            while (capacity - held < size)
                capacity *= 2;
            auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
            if (held > 0)
                std::memcpy(bigger.get(), m_buffer.get() + m_begin, held);
            m_buffer = std::move(bigger);
            m_capacity = capacity;
        } else {
            std::memmove(m_buffer.get(), m_buffer.get() + m_begin, held);
        }
        m_begin = 0;
        m_end = held;
    }
    return m_buffer.get() + m_end;
}

bool FrameDecoder::feed(std::string_view bytes, std::vector<Event>& events)
{
    if (!bytes.empty())
        std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    return received(bytes.size(), events);
}

bool FrameDecoder::received(std::size_t got, std::vector<Event>& events)
{
    if (!m_error.empty())
        return false;
    // Clamped so that m_end cannot pass the buffer, whatever count the caller gives.
    m_end += std::min(got, m_capacity - m_end);
    while (m_end - m_begin >= sizeof(std::uint32_t)) {
        std::uint32_t length;
        std::memcpy(&length, m_buffer.get() + m_begin, sizeof length);
        // Checked as soon as the four length bytes are in, before the body is waited for. Zero is
        // refused because a frame has at least its type byte.
        if (length == 0 || length > MaxFrameBytes)
            return fail("a frame's length is out of bounds");
        // The loop condition guarantees the four length bytes, so this cannot wrap. With 7 bytes
        // held of a 9-byte frame, 3 are less than 5, and the frame waits for more.
        if (m_end - m_begin - sizeof length < length)
            break;
        // The view points into m_buffer; Fields copies the texts out, so the events outlast later
        // moves of the buffer.
        if (!frame(std::string_view(m_buffer.get() + m_begin + sizeof length, length), events))
            return false;
        m_begin += sizeof length + length;
    }
    // With nothing left over, the next room() starts at the front and has nothing to move.
    if (m_begin == m_end)
        m_begin = m_end = 0;
    return true;
}

bool FrameDecoder::frame(std::string_view bytes, std::vector<Event>& events)
{
    Fields fields(bytes);
    const auto type = fields.u8();
    // The range is checked on the raw number, so the switch below meets named types only.
    if (!type || *type < static_cast<std::uint8_t>(FrameType::Hello) ||
        *type > static_cast<std::uint8_t>(FrameType::Done))
        return fail("a frame of no known type");
    const auto kind = static_cast<FrameType>(*type);
    // Equal in both wrong cases: a Hello after the first one, and any other frame before it.
    if ((kind == FrameType::Hello) == m_helloSeen)
        return fail(m_helloSeen ? "a second greeting" : "no greeting first");
    // Must agree with m_inMessage both ways: a Piece needs a message begun, and a Problem or Done
    // cannot interrupt one.
    const bool withinMessage = kind == FrameType::Piece || kind == FrameType::MessageEnd;
    if (withinMessage != m_inMessage)
        return fail(m_inMessage ? "a frame inside a message" : "a piece outside a message");

    Event event{kind, {}, {}, {}};
    bool whole = true;
    switch (kind) {
    case FrameType::Hello:
        whole = fields.text(event.hello.mailError) && fields.text(event.hello.archiveError) &&
                fields.flag(event.hello.filtered) && fields.text(event.hello.filterError);
        m_helloSeen = true;
        break;
    case FrameType::Message: {
        const auto time = [&] {
            const auto value = fields.number<std::uint64_t>();
            m_message.fileTime = value.value_or(0);
            return value.has_value();
        };
        const auto next = [&] {
            const auto value = fields.number<std::uint64_t>();
            m_message.next = value.value_or(0);
            return value.has_value();
        };
        people::MessageTraits& traits = m_message.traits;
        // The && chain reads the fields in wire order and stops at the first that fails. What was
        // half filled is dropped by fail().
        whole = fields.text(m_message.name) && time() && fields.text(m_message.dateHeader) &&
                fields.text(m_message.damage) && fields.flag(traits.automated) && fields.text(traits.listId) &&
                fields.texts(traits.listPost) && fields.texts(traits.listServices) && fields.bounces(traits.bounces) &&
                next();
        m_inMessage = true;
        m_messageBytes = bytes.size();
        break;
    }
    case FrameType::Piece: {
        if (m_message.pieces.size() >= MaxPieces)
            return fail("too many pieces in one message");
        // Counts frames without their length fields, so the sum stays a little below the worker's
        // own, which includes them.
        m_messageBytes += bytes.size();
        if (m_messageBytes > MaxMessageBytes)
            return fail("a message beyond its size");
        people::Piece piece;
        whole = fields.text(piece.source) && fields.text(piece.text) && fields.flag(piece.structured) &&
                fields.text(piece.name) && fields.text(piece.role);
        m_message.pieces.push_back(std::move(piece));
        break;
    }
    case FrameType::MessageEnd:
        event.message = std::move(m_message);
        // Assigned afresh because a moved-from message has no promised content, and the next one
        // must start without old pieces or traits.
        m_message = {};
        m_inMessage = false;
        break;
    case FrameType::Problem:
    case FrameType::Done:
        whole = fields.text(event.text);
        break;
    }
    // Bytes left after the last field are as wrong as missing ones: the two sides would disagree
    // on the layout.
    if (!whole || !fields.finished())
        return fail("a frame whose fields do not fill it");
    // Message and Piece only add to m_message; the caller hears of them through the MessageEnd
    // event.
    if (kind != FrameType::Message && kind != FrameType::Piece)
        events.push_back(std::move(event));
    return true;
}

void encodeSelection(const Selection& selection, char (&bytes)[SelectionBytes])
{
    // Fields go to fixed offsets, 4 + 4 + 8 + 8 = 24 bytes, so the struct's own layout does not
    // matter. decodeSelection() uses the same offsets.
    std::memcpy(bytes, &selection.index, 4);
    std::memcpy(bytes + 4, &selection.count, 4);
    std::memcpy(bytes + 8, &selection.resumeAt, 8);
    std::memcpy(bytes + 16, &selection.numberedFrom, 8);
}

Selection decodeSelection(const char (&bytes)[SelectionBytes])
{
    Selection selection;
    std::memcpy(&selection.index, bytes, 4);
    std::memcpy(&selection.count, bytes + 4, 4);
    std::memcpy(&selection.resumeAt, bytes + 8, 8);
    std::memcpy(&selection.numberedFrom, bytes + 16, 8);
    // The engine's own bytes, kept within their meaning all the same.
    selection.count = std::max(selection.count, 1u);
    // Relies on count being at least 1 by now, or count - 1 would wrap. Index 9 of 4 becomes 3; a
    // count of 0 becomes 1 and leaves index 0.
    selection.index = std::min(selection.index, selection.count - 1);
    return selection;
}

} // namespace extract::sandbox
