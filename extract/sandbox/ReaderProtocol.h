#pragma once

#include "reading/files/FilePart.h"
#include "reading/people/MessageTraits.h"
#include "reading/people/Pieces.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What the engine and a reading worker (addrovex-reader) say over their socket. The engine asks with a count of
// files, one byte per file (its kind) and the part of a file of many messages to read (SelectionBytes), with the
// files' descriptors beside them (SCM_RIGHTS); the worker answers each file in turn in frames, the last of a
// file's being Done, and sends what it holds with the end of the request: a 32-bit
// length (native order: both ends are one build on one machine), a type byte and the fields. The engine decodes
// what a worker that a hostile file may have taken over sends, so every length is bounded before anything is kept.
// Standard C++: the worker carries no Qt.
namespace extract::sandbox {

/// The descriptor a worker talks to the engine through.
constexpr int EngineSocket = 3;

/// Files in one request at most: lone messages are asked for a few at a time, for a round trip of their own each
/// costs more than reading most of them.
constexpr std::size_t MaxFilesPerRequest = 16;

/// Which part of a file of many messages the engine asks for (all of it by default); a request of several files,
/// all lone messages, asks for all of each. It travels after the kinds, in SelectionBytes of its own.
using Selection = files::FilePart;
constexpr std::size_t SelectionBytes = 24;
void encodeSelection(const Selection& selection, char (&bytes)[SelectionBytes]);
Selection decodeSelection(const char (&bytes)[SelectionBytes]);

/// What the engine asks a worker to read.
enum class InputKind : std::uint8_t
{
    Eml = 1,
    Emlx,
    Mbox,
    Archive
};

enum class FrameType : std::uint8_t
{
    Hello = 1,  ///< once, before any input: the readers the worker could not load, whether its filter is on
    Message,    ///< a message begins: name, file time, date header, damage, traits; its pieces follow
    Piece,      ///< one piece of the message begun
    MessageEnd, ///< the message is whole
    Problem,    ///< a reader's problem line
    Done        ///< the input is read: the reader's error for the whole file, empty when none
};

/// A frame's type and fields together at most: one text part of a message is at most 32 MB of text.
constexpr std::uint32_t MaxFrameBytes = 80u << 20;
/// One message's frames together at most; the worker cuts a piece's text short, and leaves pieces out, rather
/// than go beyond.
constexpr std::uint64_t MaxMessageBytes = 256ull << 20;
constexpr std::uint32_t MaxPieceText = 64u << 20;
/// Pieces of one message at most (its header fields are at most 4 MB, each address a piece of its own).
constexpr std::uint32_t MaxPieces = 1u << 20;
/// Entries of each list of a message's traits at most (List-Post addresses, bounces, ...).
constexpr std::uint32_t MaxTraitEntries = 1u << 16;

/// One message as a worker read it.
struct Message
{
    std::string name;
    std::vector<people::Piece> pieces;
    std::uint64_t fileTime = 0;
    std::string dateHeader;
    std::string damage;
    people::MessageTraits traits;
    /// Where a reading resumed after this message goes on (files::FilePart::resumeAt); 0 for a lone message.
    std::uint64_t next = 0;
};

struct Hello
{
    std::string mailError;    ///< why the mail reader could not be loaded; empty when it was
    std::string archiveError; ///< the same for the archive reader
    bool filtered = false;    ///< the system-call filter is on
    std::string filterError;  ///< why it is not
};

/// The worker's side: frames appended to one buffer, sent as they complete.
class FrameWriter
{
public:
    void hello(const Hello& hello);
    void message(const std::string& name,
                 std::uint64_t fileTime,
                 const std::string& dateHeader,
                 const std::string& damage,
                 const people::MessageTraits& traits,
                 std::uint64_t next = 0);
    void piece(const people::Piece& piece);
    void messageEnd();
    void problem(const std::string& text);
    void done(const std::string& error);

    std::string& buffer()
    {
        return m_buffer;
    }

private:
    void begin(FrameType type);
    void end();
    void u8(std::uint8_t value);
    void u32(std::uint32_t value);
    void u64(std::uint64_t value);
    void text(std::string_view text);
    void texts(const std::vector<std::string>& texts);

    std::string m_buffer;
    std::size_t m_frameStart = 0;
};

/// The engine's side: bytes in as they arrive, whole events out.
class FrameDecoder
{
public:
    struct Event
    {
        FrameType type;
        Hello hello;      ///< Hello
        Message message;  ///< MessageEnd: the whole message
        std::string text; ///< Problem, Done
    };

    /// Takes the next bytes; appends every event they complete. False, for good, once the bytes break the
    /// protocol (a length beyond its bound, a field past its frame, a frame out of place); error() says how.
    bool feed(std::string_view bytes, std::vector<Event>& events);

    /// Room for at least `size` more bytes after those held, for the next bytes to be received into without a
    /// copy; received() then takes the first `got` of them, as feed() would.
    char* room(std::size_t size);
    bool received(std::size_t got, std::vector<Event>& events);

    /// Whether bytes of a frame not yet whole, or of a message not yet ended, are held.
    bool pending() const
    {
        return m_inMessage || m_end > m_begin;
    }
    const std::string& error() const
    {
        return m_error;
    }

private:
    bool frame(std::string_view frame, std::vector<Event>& events);
    bool fail(const char* why);

    /// The bytes held: m_buffer[m_begin, m_end), room after them up to m_capacity.
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity = 0;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_helloSeen = false;
    bool m_inMessage = false;
    std::uint64_t m_messageBytes = 0;
    Message m_message;
    std::string m_error;
};

} // namespace extract::sandbox
