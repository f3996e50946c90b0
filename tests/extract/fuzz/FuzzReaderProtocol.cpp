// libFuzzer target: the engine's decoding of what a reading worker sends, the worker being one a hostile file may
// have taken over. The input is fed in pieces of the sizes its first bytes give, as a socket may deliver it; what
// is accepted must make sense: each message's pieces within their bounds, and a message written back the same.
#include "extract/sandbox/ReaderProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

using namespace extract::sandbox;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t step = 1 + data[0] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    FrameDecoder decoder;
    std::vector<FrameDecoder::Event> events;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        if (!decoder.feed(bytes.substr(at, step), events))
            break;
    }
    for (const FrameDecoder::Event& event : events) {
        if (event.type != FrameType::MessageEnd)
            continue;
        const Message& m = event.message;
        if (m.pieces.size() > MaxPieces)
            std::abort();
        // Written again and read again, the message is the same.
        FrameWriter writer;
        writer.hello({});
        writer.message(m.name, m.fileTime, m.dateHeader, m.damage, m.traits);
        for (const people::Piece& piece : m.pieces)
            writer.piece(piece);
        writer.messageEnd();
        FrameDecoder again;
        std::vector<FrameDecoder::Event> read;
        if (!again.feed(writer.buffer(), read) || read.size() != 2)
            std::abort();
        const Message& copy = read[1].message;
        if (copy.name != m.name.substr(0, 1u << 20) || copy.pieces.size() != m.pieces.size())
            std::abort();
        for (std::size_t i = 0; i < m.pieces.size(); ++i) {
            if (copy.pieces[i].text != m.pieces[i].text.substr(0, MaxPieceText) ||
                copy.pieces[i].structured != m.pieces[i].structured)
                std::abort();
        }
    }
    return 0;
}
