#include "reading/mail/MailFile.h"

#include "reading/files/RegularFile.h"
#include "reading/mail/MailLimits.h"
#include "reading/mail/MboxHead.h"
#include "reading/people/Decoders.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <gmime/gmime.h>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace mail {

namespace {

// Embedded messages nest at most as deep as in the .msg reading; multiparts inside one message too.
constexpr int MaxDepth = people::MaxEmbeddingDepth;

using people::sameLetters;

// Threads that parse an mbox's messages besides the one that splits it: a large mailbox is often the only file.
unsigned Workers()
{
    return std::min(2u, std::thread::hardware_concurrency());
}

void initGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

struct Unref
{
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <class T> using GRef = std::unique_ptr<T, Unref>;

// GMime keeps header values as C strings: a NUL would end a field there, silently. A NUL is no part of any
// address or name, so the reader sees a space in its place in the message's header; the length stays, and with it
// every offset. Contents keep theirs: a part in UTF-16 sent as binary is full of them.
constexpr char NulStandIn = ' ';

/// A stream reading another with every NUL byte from `from` to `to` (positions of the other) as NulStandIn;
/// seekable, and its substreams too, when the other is, so GMime still leaves part contents in the file.
struct NulStream
{
    GMimeStream parent;
    GMimeStream* source;
    gint64 from;
    gint64 to;
};

struct NulStreamClass
{
    GMimeStreamClass parent;
};

GObjectClass* nulStreamParent = nullptr;

GType nulStreamType();

GMimeStream* sourceOf(GMimeStream* stream)
{
    return reinterpret_cast<NulStream*>(stream)->source;
}

/// Keeps the position GMime's own code reads from the stream in step with the source's.
template <typename T> T synced(GMimeStream* stream, T result)
{
    stream->position = sourceOf(stream)->position;
    return result;
}

/// A new stream over `source` (which it holds a reference to).
GMimeStream* newNulStream(GMimeStream* source, gint64 from, gint64 to)
{
    auto* stream = static_cast<NulStream*>(g_object_new(nulStreamType(), nullptr));
    g_mime_stream_construct(&stream->parent, source->bound_start, source->bound_end);
    stream->source = GMIME_STREAM(g_object_ref(source));
    stream->from = from;
    stream->to = to;
    stream->parent.position = source->position;
    return &stream->parent;
}

GType nulStreamType()
{
    // Another copy of this reader in the process (a program that links it and loads the module) registered it.
    if (const GType known = g_type_from_name("AddrovexNulStream"))
        return known;
    static const GType type = g_type_register_static_simple(
        GMIME_TYPE_STREAM, "AddrovexNulStream", sizeof(NulStreamClass),
        [](gpointer klass, gpointer) {
            nulStreamParent = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
            G_OBJECT_CLASS(klass)->finalize = [](GObject* object) {
                g_object_unref(reinterpret_cast<NulStream*>(object)->source);
                nulStreamParent->finalize(object);
            };
            auto* stream = static_cast<GMimeStreamClass*>(klass);
            stream->read = [](GMimeStream* s, char* buf, size_t len) {
                const auto* self = reinterpret_cast<NulStream*>(s);
                const gint64 at = self->source->position;
                const ssize_t got = g_mime_stream_read(self->source, buf, len);
                if (got > 0 && at < self->to && at + got > self->from) {
                    char* const first = buf + std::max<gint64>(0, self->from - at);
                    char* const last = buf + std::min<gint64>(got, self->to - at);
                    std::replace(first, last, '\0', NulStandIn);
                }
                return synced(s, got);
            };
            stream->write = [](GMimeStream*, const char*, size_t) { return ssize_t(-1); };
            stream->flush = [](GMimeStream*) { return 0; };
            stream->close = [](GMimeStream*) { return 0; };
            stream->eos = [](GMimeStream* s) { return g_mime_stream_eos(sourceOf(s)); };
            stream->reset = [](GMimeStream* s) { return synced(s, g_mime_stream_reset(sourceOf(s))); };
            stream->seek = [](GMimeStream* s, gint64 offset, GMimeSeekWhence whence) {
                return synced(s, g_mime_stream_seek(sourceOf(s), offset, whence));
            };
            stream->tell = [](GMimeStream* s) { return g_mime_stream_tell(sourceOf(s)); };
            stream->length = [](GMimeStream* s) { return g_mime_stream_length(sourceOf(s)); };
            stream->substream = [](GMimeStream* s, gint64 start, gint64 end) {
                GRef<GMimeStream> inner(g_mime_stream_substream(sourceOf(s), start, end));
                const auto* self = reinterpret_cast<NulStream*>(s);
                return newNulStream(inner.get(), self->from, self->to);
            };
        },
        sizeof(NulStream), nullptr, GTypeFlags(0));
    return type;
}

struct OptionsFree
{
    void operator()(GMimeParserOptions* options) const
    {
        g_mime_parser_options_free(options);
    }
};

std::unique_ptr<GMimeParserOptions, OptionsFree> makeOptions()
{
    std::unique_ptr<GMimeParserOptions, OptionsFree> options(g_mime_parser_options_new());
    // Raw 8-bit header text: UTF-8 when it is valid, else the Western code page the .msg reading falls back to.
    static const char* fallback[] = {"UTF-8", "windows-1252", nullptr};
    g_mime_parser_options_set_fallback_charsets(options.get(), fallback);
    g_mime_parser_options_set_address_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_rfc2047_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
    return options;
}

bool isValidUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        const gunichar u = g_utf8_get_char_validated(s.data() + i, gssize(s.size() - i));
        if (u == gunichar(-1) || u == gunichar(-2))
            return false;
        i += size_t(g_utf8_next_char(s.data() + i) - (s.data() + i));
    }
    return true;
}

/// Text in a declared charset to UTF-8. No charset, or US-ASCII and UTF-8: UTF-8 when valid, else Windows-1252
/// (mislabelled 8-bit text is far more often that than anything else).
std::string toUtf8(std::string&& bytes, const char* charset)
{
    const bool plain = !charset || !*charset || sameLetters(charset, "us-ascii") || sameLetters(charset, "utf-8") ||
                       sameLetters(charset, "utf8");
    if (plain) {
        if (isValidUtf8(bytes))
            return std::move(bytes);
        return people::decodeCodePage(bytes, 1252);
    }
    // GMime knows the aliases mail uses (ks_c_5601-1987, x-sjis, ...) that iconv does not.
    return people::decodeCharset(bytes, g_mime_charset_iconv_name(charset), 1252);
}

/// Drops one ">" from every line that is ">" characters then "From ": the mboxrd escape of a body line. In place:
/// the text may be as large as a part is allowed to be.
void unescapeFromLines(std::string& text)
{
    size_t out = 0;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t end = text.find('\n', lineStart);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + lineStart, end - lineStart);
        const size_t marks = line.find_first_not_of('>');
        const bool escaped = marks != 0 && marks != std::string_view::npos && line.substr(marks, 5) == "From ";
        const size_t from = lineStart + (escaped ? 1 : 0);
        if (out != from)
            std::memmove(text.data() + out, text.data() + from, end - from);
        out += end - from;
        lineStart = end;
    }
    text.resize(out);
}

/// A size as the limits are written: whole megabytes as such.
std::string sizeText(size_t bytes)
{
    if (bytes >= (size_t(1) << 20) && bytes % (size_t(1) << 20) == 0)
        return std::to_string(bytes >> 20) + " MB";
    return std::to_string(bytes) + " bytes";
}

class Collector
{
public:
    Collector(GMimeParserOptions* options, bool fromMbox)
        : m_options(options), m_fromMbox(fromMbox), m_textLeft(currentLimits().messageBytes)
    {
    }

    std::vector<people::Piece> pieces;
    people::MessageTraits traits;
    /// What was skipped for going beyond a limit, "" when nothing was.
    std::string damage;

    void skipped(const std::string& what)
    {
        if (damage.find(what) == std::string::npos)
            damage += (damage.empty() ? "" : "; ") + what;
    }

    void message(GMimeMessage* msg, const std::string& prefix, int depth)
    {
        headers(GMIME_OBJECT(msg), prefix);
        if (depth == 0)
            traitFields(GMIME_OBJECT(msg));
        std::vector<GMimeMessage*> embedded;
        if (GMimeObject* body = g_mime_message_get_mime_part(msg))
            part(body, prefix, embedded, 0);
        if (depth >= MaxDepth)
            return;
        for (GMimeMessage* inner : embedded)
            message(inner, "embedded/", depth + 1);
    }

private:
    void headers(GMimeObject* object, const std::string& prefix)
    {
        GMimeHeaderList* list = g_mime_object_get_header_list(object);
        const int count = list ? g_mime_header_list_get_count(list) : 0;
        const auto& wanted = people::peopleHeaderFields();
        for (int i = 0; i < count; ++i) {
            GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
            const char* name = g_mime_header_get_name(header);
            const char* raw = g_mime_header_get_raw_value(header);
            if (!name || !raw)
                continue;
            const auto field =
                std::find_if(wanted.begin(), wanted.end(), [&](std::string_view n) { return sameLetters(n, name); });
            if (field == wanted.end())
                continue;
            GRef<InternetAddressList> addresses(internet_address_list_parse(m_options, raw));
            if (addresses)
                addressList(addresses.get(), prefix + std::string(*field), 0);
        }
    }

    /// What the message's own header says of it (a machine sent it, through which list); GMime hands the
    /// Content-* fields to the body part, and none of those is wanted.
    void traitFields(GMimeObject* object)
    {
        GMimeHeaderList* list = g_mime_object_get_header_list(object);
        const int count = list ? g_mime_header_list_get_count(list) : 0;
        const auto& wanted = people::traitHeaderFields();
        for (int i = 0; i < count; ++i) {
            GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
            const char* name = g_mime_header_get_name(header);
            const char* raw = g_mime_header_get_raw_value(header);
            if (name && raw &&
                std::any_of(wanted.begin(), wanted.end(), [&](std::string_view n) { return sameLetters(n, name); }))
                people::addTraitField(traits, name, raw);
        }
    }

    void addressList(InternetAddressList* list, const std::string& source, int depth)
    {
        const int count = internet_address_list_length(list);
        for (int i = 0; i < count; ++i) {
            InternetAddress* address = internet_address_list_get_address(list, i);
            if (INTERNET_ADDRESS_IS_GROUP(address)) {
                // A group's members, flattened; groups inside groups are not valid but are read all the same.
                InternetAddressList* members = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address));
                if (members && depth < MaxDepth)
                    addressList(members, source, depth + 1);
                continue;
            }
            if (!INTERNET_ADDRESS_IS_MAILBOX(address))
                continue;
            const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
            if (!addr || !*addr)
                continue;
            const char* display = internet_address_get_name(address);
            std::string name = display ? display : "";
            if (sameLetters(name, addr))
                name.clear();
            pieces.push_back({source, addr, true, std::move(name)});
        }
    }

    void part(GMimeObject* object, const std::string& prefix, std::vector<GMimeMessage*>& embedded, int depth)
    {
        if (GMIME_IS_MESSAGE_PART(object)) {
            if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object)))
                embedded.push_back(inner);
            return;
        }
        if (GMIME_IS_MULTIPART(object)) {
            if (depth >= MaxDepth)
                return;
            GMimeMultipart* multipart = GMIME_MULTIPART(object);
            const int count = g_mime_multipart_get_count(multipart);
            for (int i = 0; i < count; ++i)
                part(g_mime_multipart_get_part(multipart, i), prefix, embedded, depth + 1);
            return;
        }
        if (!GMIME_IS_PART(object))
            return;
        GMimeContentType* type = g_mime_object_get_content_type(object);
        if (type && (g_mime_content_type_is_type(type, "message", "delivery-status") ||
                     g_mime_content_type_is_type(type, "message", "global-delivery-status"))) {
            // A delivery report's recipient blocks: small, and read only for who bounced.
            bool over = false;
            people::addDeliveryStatus(traits, decodedContent(GMIME_PART(object), 1 << 20, over));
            return;
        }
        const bool plain = type && g_mime_content_type_is_type(type, "text", "plain");
        const bool html = type && g_mime_content_type_is_type(type, "text", "html");
        if (!plain && !html)
            return;
        const Limits& limits = currentLimits();
        if (m_textLeft == 0) {
            skipped("its text is over " + sizeText(limits.messageBytes) + ": the rest of it is skipped");
            return;
        }
        const size_t limit = std::min(limits.partBytes, m_textLeft);
        bool over = false;
        std::string bytes = decodedContent(GMIME_PART(object), limit, over);
        m_textLeft -= bytes.size();
        if (over && limit == limits.partBytes)
            skipped("a text part is over " + sizeText(limits.partBytes) + ": the rest of it is skipped");
        else if (over)
            skipped("its text is over " + sizeText(limits.messageBytes) + ": the rest of it is skipped");
        if (bytes.empty())
            return;
        const char* charset = g_mime_object_get_content_type_parameter(object, "charset");
        if (plain) {
            add(prefix + "body", toUtf8(std::move(bytes), charset));
            return;
        }
        people::HtmlParts parts;
        if (charset && *charset)
            parts = people::htmlVisibleTextUtf8(toUtf8(std::move(bytes), charset));
        else // the charset its meta element declares, if any
            parts = people::htmlVisibleText(bytes, isValidUtf8(bytes) ? 65001 : 1252);
        add(prefix + "html", std::move(parts.text));
        for (auto& target : parts.mailto)
            add(prefix + "html", std::move(target));
    }

    /// The part's content with its transfer encoding undone, read as a stream up to `limit` bytes; `over` says
    /// that there was more.
    std::string decodedContent(GMimePart* part, size_t limit, bool& over)
    {
        GMimeDataWrapper* content = g_mime_part_get_content(part);
        GMimeStream* raw = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
        if (!raw || g_mime_stream_reset(raw) != 0)
            return {};
        const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
        GRef<GMimeStream> decoded(g_mime_stream_filter_new(raw));
        if (encoding == GMIME_CONTENT_ENCODING_BASE64 || encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
            encoding == GMIME_CONTENT_ENCODING_UUENCODE) {
            GRef<GMimeFilter> decoder(g_mime_filter_basic_new(encoding, FALSE));
            g_mime_stream_filter_add(GMIME_STREAM_FILTER(decoded.get()), decoder.get());
        }
        std::string bytes;
        char block[64 << 10];
        for (;;) {
            const ssize_t got = g_mime_stream_read(decoded.get(), block, sizeof block);
            if (got <= 0)
                break;
            const size_t room = limit - bytes.size();
            bytes.append(block, std::min(size_t(got), room));
            if (size_t(got) > room) {
                over = true;
                break;
            }
        }
        g_mime_stream_reset(raw);
        // An mbox escapes body lines starting with "From "; only text sent as is carries the escape.
        if (m_fromMbox && encoding != GMIME_CONTENT_ENCODING_BASE64 && encoding != GMIME_CONTENT_ENCODING_UUENCODE)
            unescapeFromLines(bytes);
        return bytes;
    }

    void add(std::string source, std::string text)
    {
        if (!text.empty())
            pieces.push_back({std::move(source), std::move(text), false, {}});
    }

    GMimeParserOptions* m_options;
    bool m_fromMbox;
    size_t m_textLeft; ///< text bytes of the message that may still be searched
};

/// Whether a header line (without its line end) is a field: a name of printable characters, then a colon.
bool isField(std::string_view line)
{
    const size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos)
        return false;
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.remove_suffix(1);
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

/// Where the message's own header ends (its lines up to the first empty one or the first that is no field), from
/// the stream's start, looked for in its first `limit` bytes; and whether a NUL is in it.
std::pair<size_t, bool> headerExtent(GMimeStream* stream, size_t limit)
{
    std::string head;
    size_t line = 0; // start of the first line not yet looked at
    size_t end = std::string::npos;
    char block[16 << 10];
    while (end == std::string::npos) {
        for (size_t nl; end == std::string::npos && (nl = head.find('\n', line)) != std::string::npos;) {
            std::string_view text(head.data() + line, nl - line);
            if (!text.empty() && text.back() == '\r')
                text.remove_suffix(1);
            if (text.empty() || !(text.front() == ' ' || text.front() == '\t' || isField(text)))
                end = line;
            else
                line = nl + 1;
        }
        if (end != std::string::npos)
            break;
        const ssize_t got = head.size() < limit ? g_mime_stream_read(stream, block, sizeof block) : 0;
        if (got <= 0) {
            end = head.size(); // the header goes to the end, or beyond what is looked at
            break;
        }
        head.append(block, size_t(got));
    }
    g_mime_stream_reset(stream);
    return {end, std::memchr(head.data(), 0, end) != nullptr};
}

// Beyond this many skipped stretches of header lines in one message, the rest of the message is skipped too: each
// stretch costs a stream of its own.
constexpr size_t MaxHeaderCuts = 1000;

/// The message in `stream` with its header lines bounded by the header limit, its own and those of its parts and
/// embedded messages together: beyond it, the header lines are skipped (to the end of the header they are in), and
/// `cut` is set. The stream itself when nothing is skipped.
///
/// Header lines are told without the MIME structure, as GMime would take them: a header starts the message, follows
/// a line starting with "--" (a boundary, perhaps) and follows the empty line that ends a header (an embedded
/// message's header comes right after its part's); it ends at an empty line or at a line that is no field. Body
/// text taken for a header in this way ends at its first line that is no field, so nothing of it is skipped.
GRef<GMimeStream> boundedHeader(GMimeStream* stream, bool& cut)
{
    cut = false;
    const size_t limit = currentLimits().headerBytes;
    const gint64 length = g_mime_stream_length(stream);
    if ((length >= 0 && size_t(length) <= limit) || g_mime_stream_reset(stream) != 0)
        return GRef<GMimeStream>(GMIME_STREAM(g_object_ref(stream)));
    const gint64 begin = g_mime_stream_tell(stream);

    std::vector<std::pair<size_t, size_t>> cuts; // [from, to) offsets from `begin`, skipped
    size_t headerBytes = 0;                      // of every header so far
    bool cutting = false;                        // in a stretch that is skipped, since cutFrom
    size_t cutFrom = 0;
    bool toTheEnd = false; // too many stretches: the rest of the message goes
    size_t at = 0;         // offset of the byte looked at
    size_t lineStart = 0;
    bool dashes = false; // the line starts with "--"
    enum
    {
        HeaderLineStart,
        Name,
        AfterName,
        AfterCr,
        Value,
        BodyLineStart,
        BodyDash,
        BodyLine
    } state = HeaderLineStart;
    bool headerNext = false; // the body line being read is followed by a header
    const auto endHeader = [&](size_t where) {
        if (!cutting)
            return;
        cutting = false;
        if (where > cutFrom)
            cuts.emplace_back(cutFrom, where);
        toTheEnd = cuts.size() >= MaxHeaderCuts;
    };
    char block[64 << 10];
    while (!toTheEnd) {
        const ssize_t got = g_mime_stream_read(stream, block, sizeof block);
        if (got <= 0)
            break;
        const size_t count = size_t(got);
        size_t i = 0;
        while (i < count && !toTheEnd) {
            const auto c = static_cast<unsigned char>(block[i]);
            const bool inHeader = state < BodyLineStart;
            if (inHeader && !cutting && headerBytes >= limit) {
                cutting = true;
                cutFrom = state == HeaderLineStart ? at : lineStart;
            }
            switch (state) {
            case HeaderLineStart:
                lineStart = at;
                dashes = false;
                if (c == '\n') {
                    // An empty line ends the header; what follows may be an embedded message's.
                    endHeader(lineStart);
                    break;
                }
                state = c == '\r' ? AfterCr : c == ' ' || c == '\t' ? Value : Name;
                dashes = c == '-';
                break;
            case AfterCr:
                if (c == '\n') {
                    endHeader(lineStart);
                    state = HeaderLineStart;
                    break;
                }
                endHeader(lineStart);
                headerNext = false;
                state = BodyLine;
                continue; // the byte again, as body
            case Name:
            case AfterName:
                if (at == lineStart + 1)
                    dashes = dashes && c == '-';
                if (c == ':') {
                    state = Value;
                } else if (c == ' ' || c == '\t') {
                    state = AfterName;
                } else if (c <= ' ' || c >= 0x7F || state == AfterName) {
                    // No field: the header ended before this line, which is body (a boundary, perhaps).
                    endHeader(lineStart);
                    headerNext = dashes && at >= lineStart + 2;
                    state = BodyLine;
                    continue;
                }
                break;
            case Value:
                if (c == '\n') {
                    state = HeaderLineStart;
                } else {
                    // The rest of the line at once: a field may be long.
                    const void* nl = std::memchr(block + i, '\n', count - i);
                    const size_t run = (nl ? size_t(static_cast<const char*>(nl) - block) : count) - i;
                    headerBytes += run;
                    i += run;
                    at += run;
                    continue;
                }
                break;
            case BodyLineStart:
                lineStart = at;
                state = c == '-' ? BodyDash : c == '\n' ? BodyLineStart : BodyLine;
                break;
            case BodyDash:
                headerNext = c == '-';
                state = c == '\n' ? BodyLineStart : BodyLine;
                break;
            case BodyLine:
                if (c == '\n') {
                    state = headerNext ? HeaderLineStart : BodyLineStart;
                    headerNext = false;
                } else {
                    const void* nl = std::memchr(block + i, '\n', count - i);
                    const size_t run = (nl ? size_t(static_cast<const char*>(nl) - block) : count) - i;
                    i += run;
                    at += run;
                    continue;
                }
                break;
            }
            if (inHeader)
                ++headerBytes;
            ++i;
            ++at;
        }
    }
    const size_t end = at;
    if (!cutting && state < BodyLineStart && state != HeaderLineStart && headerBytes >= limit) {
        cutting = true; // the last line went beyond the limit, and ends the message
        cutFrom = lineStart;
    }
    if (toTheEnd) {
        cuts.emplace_back(cuts.back().second, size_t(-1));
    } else if (cutting) {
        cuts.emplace_back(cutFrom, end);
    }
    g_mime_stream_reset(stream);
    if (cuts.empty())
        return GRef<GMimeStream>(GMIME_STREAM(g_object_ref(stream)));
    cut = true;
    GRef<GMimeStream> joined(g_mime_stream_cat_new());
    size_t kept = 0;
    for (const auto& [from, to] : cuts) {
        if (from > kept) {
            GRef<GMimeStream> part(g_mime_stream_substream(stream, begin + gint64(kept), begin + gint64(from)));
            g_mime_stream_cat_add_source(GMIME_STREAM_CAT(joined.get()), part.get());
        }
        kept = to;
    }
    if (kept < end) {
        GRef<GMimeStream> rest(g_mime_stream_substream(stream, begin + gint64(kept), begin + gint64(end)));
        g_mime_stream_cat_add_source(GMIME_STREAM_CAT(joined.get()), rest.get());
    } else {
        // The message ended inside a header that was skipped: it ends here.
        GRef<GMimeStream> newline(g_mime_stream_mem_new_with_buffer("\n", 1));
        g_mime_stream_cat_add_source(GMIME_STREAM_CAT(joined.get()), newline.get());
    }
    return joined;
}

/// Reads one message from a stream and hands it on. Returns false when GMime cannot make a message of it, or
/// when `needHeaders` is set and it has no header field at all (then it is no mail).
bool readMessage(GMimeStream* stream,
                 const std::string& name,
                 bool fromMbox,
                 bool needHeaders,
                 GMimeParserOptions* options,
                 const MessageSink& message,
                 const ProblemSink& problem)
{
    GRef<GMimeStream> clean(GMIME_STREAM(g_object_ref(stream)));
    if (g_mime_stream_reset(stream) == 0) {
        const gint64 begin = g_mime_stream_tell(stream);
        const auto [headerEnd, nul] = headerExtent(stream, currentLimits().headerBytes);
        if (nul)
            clean.reset(newNulStream(stream, begin, begin + gint64(headerEnd)));
    }
    bool cut = false;
    const GRef<GMimeStream> bounded = boundedHeader(clean.get(), cut);
    stream = bounded.get();
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    GRef<GMimeMessage> msg(g_mime_parser_construct_message(parser.get(), options));
    if (!msg && !needHeaders && g_mime_stream_reset(stream) == 0) {
        // GMime takes no message whose first line is no header field; in an mbox that is a message with a body
        // only, read as one after an empty header.
        GRef<GMimeStream> emptyHeader(g_mime_stream_mem_new_with_buffer("\n", 1));
        GRef<GMimeStream> joined(g_mime_stream_cat_new());
        g_mime_stream_cat_add_source(GMIME_STREAM_CAT(joined.get()), emptyHeader.get());
        g_mime_stream_cat_add_source(GMIME_STREAM_CAT(joined.get()), stream);
        g_mime_parser_init_with_stream(parser.get(), joined.get());
        msg.reset(g_mime_parser_construct_message(parser.get(), options));
    }
    if (!msg)
        return false;
    if (needHeaders && !cut) {
        // GMime hands the Content-* fields to the body part.
        GMimeObject* body = g_mime_message_get_mime_part(msg.get());
        if (g_mime_header_list_get_count(g_mime_object_get_header_list(GMIME_OBJECT(msg.get()))) == 0 &&
            (!body || g_mime_header_list_get_count(g_mime_object_get_header_list(body)) == 0))
            return false;
    }
    MailMessage result{name, {}};
    if (const char* date = g_mime_object_get_header(GMIME_OBJECT(msg.get()), "Date"))
        result.dateHeader = date;
    try {
        Collector collector(options, fromMbox);
        if (cut)
            collector.skipped("its header fields are over " + sizeText(currentLimits().headerBytes) +
                              ": the rest of them is skipped");
        collector.message(msg.get(), std::string(), 0);
        result.pieces = std::move(collector.pieces);
        result.damage = std::move(collector.damage);
        result.traits = std::move(collector.traits);
    } catch (const std::exception& e) {
        problem((name.empty() ? std::string() : name + ": ") + e.what());
        return true;
    }
    message(std::move(result));
    return true;
}

/// Finds the "From " lines of an mbox in one pass over its bytes, in blocks: every line that starts with "From "
/// begins a message (the way Python's mailbox module splits, so an unescaped body line does too).
class MboxScanner
{
public:
    /// Reads up to `size` bytes into `into`; 0 at the end, negative on an error.
    using Reader = std::function<gssize(char* into, size_t size)>;
    /// A separator line from lineStart; the message after it starts at bodyStart. False ends the scan there.
    using Found = std::function<bool(gint64 lineStart, gint64 bodyStart)>;

    /// Scans to the end, or until `found` says no more; offsets count from `origin`, where the reader starts; `end`
    /// is then the offset after the last byte. False on a read error.
    static bool scan(const Reader& read, const Found& found, gint64 origin, gint64& end)
    {
        std::vector<char> buffer(size_t(1) << 20);
        char* const buf = buffer.data();
        gint64 base = origin; // offset of buf[0]
        size_t len = 0;
        size_t i = 0;
        bool eof = false;
        enum
        {
            LineStart,
            Skip,
            FromLine
        } state = LineStart;
        gint64 lineStart = 0;
        // Keeps buf[keep, len) at the front and reads more after it.
        auto refill = [&](size_t keep) {
            std::memmove(buf, buf + keep, len - keep);
            base += gint64(keep);
            len -= keep;
            i -= keep;
            const gssize got = read(buf + len, buffer.size() - len);
            if (got < 0)
                return false;
            eof = got == 0;
            len += size_t(got);
            return true;
        };
        for (;;) {
            end = base + gint64(len);
            if (state == LineStart) {
                if (len - i < 5 && !eof) {
                    if (!refill(i))
                        return false;
                    continue;
                }
                if (len - i >= 5 && std::memcmp(buf + i, "From ", 5) == 0) {
                    lineStart = base + gint64(i);
                    state = FromLine;
                } else if (eof && len - i < 5) {
                    return true;
                } else {
                    state = Skip;
                }
                continue;
            }
            if (state == FromLine) {
                if (const void* nl = std::memchr(buf + i, '\n', len - i)) {
                    i = size_t(static_cast<const char*>(nl) - buf) + 1;
                    if (!found(lineStart, base + gint64(i)))
                        return true;
                    state = LineStart;
                    continue;
                }
                if (eof) {
                    found(lineStart, end);
                    return true;
                }
                i = len; // the line goes on: nothing of it needs to stay
                if (!refill(len))
                    return false;
                continue;
            }
            if (const void* at = memmem(buf + i, len - i, "\nFrom ", 6)) {
                i = size_t(static_cast<const char*>(at) - buf) + 1;
                state = LineStart;
                continue;
            }
            if (eof)
                return true;
            // The block may end inside "\nFrom ": its last five bytes are looked at again.
            i = len - i > 5 ? len - 5 : i;
            if (!refill(i))
                return false;
        }
    }
};

/// Reads `size` bytes from `offset` into `into`; false on an error or a short file.
using CopyReader = std::function<bool(gint64 offset, char* into, size_t size)>;

// Messages up to this size are parsed from a copy; a larger one is read where it lies, so memory stays bounded.
constexpr gint64 MaxCopied = 8 << 20;

/// Reads one message and reports it, or that it cannot be read.
void readOne(GMimeStream* stream,
             const std::string& name,
             GMimeParserOptions* options,
             const MessageSink& message,
             const ProblemSink& problem)
{
    if (!readMessage(stream, name, true, false, options, message, problem))
        problem(name + ": the message cannot be read");
}

/// Parses the copied messages of an mbox on worker threads while the caller scans on, and hands the results to
/// the caller's sinks in message order, on the caller's thread. At most a few messages are in flight, so memory
/// stays bounded by a few copies.
class MessagePool
{
public:
    MessagePool(unsigned workers, const MessageSink& message, const ProblemSink& problem)
        : m_message(message), m_problem(problem), m_limit(4 * workers)
    {
        for (unsigned i = 0; i < workers; ++i)
            m_threads.emplace_back([this] { work(); });
    }

    ~MessagePool()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (auto& t : m_threads)
            t.join();
        for (auto& job : m_jobs)
            g_object_unref(job.stream);
    }

    void submit(std::string name, GRef<GMimeStream> stream, std::uint64_t next)
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            deliver(lock);
            if (m_pending < m_limit)
                break;
            m_ready.wait(lock);
        }
        m_jobs.push_back({m_submitted++, std::move(name), stream.release(), next});
        ++m_pending;
        m_wake.notify_one();
    }

    /// Waits for every submitted message and hands them on.
    void finish()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            deliver(lock);
            if (m_pending == 0)
                return;
            m_ready.wait(lock);
        }
    }

private:
    struct Job
    {
        size_t index;
        std::string name;
        GMimeStream* stream;
        std::uint64_t next;
    };
    struct Result
    {
        std::optional<MailMessage> message;
        std::vector<std::string> problems;
    };

    void work()
    {
        auto options = makeOptions();
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
                return;
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            Result result;
            try {
                readOne(
                    job.stream, job.name, options.get(),
                    [&](MailMessage&& m) {
                        m.next = job.next;
                        result.message = std::move(m);
                    },
                    [&](const std::string& p) { result.problems.push_back(p); });
            } catch (const std::exception& e) {
                result.problems.push_back(job.name + ": " + e.what());
            }
            g_object_unref(job.stream);
            lock.lock();
            m_done.emplace(job.index, std::move(result));
            m_ready.notify_all();
        }
    }

    /// Hands on the finished results that are next in order; the sinks run without the lock.
    void deliver(std::unique_lock<std::mutex>& lock)
    {
        for (auto next = m_done.find(m_delivered); next != m_done.end(); next = m_done.find(m_delivered)) {
            Result result = std::move(next->second);
            m_done.erase(next);
            ++m_delivered;
            --m_pending;
            lock.unlock();
            for (const auto& p : result.problems)
                m_problem(p);
            if (result.message)
                m_message(std::move(*result.message));
            lock.lock();
        }
    }

    const MessageSink& m_message;
    const ProblemSink& m_problem;
    const size_t m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;  // a job is queued, or the pool stops
    std::condition_variable m_ready; // a result is done
    std::deque<Job> m_jobs;
    std::map<size_t, Result> m_done;
    size_t m_submitted = 0;
    size_t m_delivered = 0;
    size_t m_pending = 0; // submitted, not yet handed on
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

/// Reads every message of an mbox held by `source` from `origin` on, which `read` reads from there; the mbox
/// starts with a "From " line. GMime streams count positions from the start of the underlying file. With `copy`,
/// messages are parsed from copies in memory on `workers` threads besides the caller (none: on the caller's).
/// The reading ends before the first message that starts at or after `until`; the first message read is named
/// #(numberedFrom + 1).
std::string readMbox(GMimeStream* source,
                     gint64 origin,
                     const MboxScanner::Reader& read,
                     const CopyReader& copy,
                     unsigned workers,
                     const MessageSink& message,
                     const ProblemSink& problem,
                     gint64 until = std::numeric_limits<gint64>::max(),
                     std::uint64_t numberedFrom = 0)
{
    auto options = makeOptions();
    std::optional<MessagePool> pool;
    if (copy && workers > 0)
        pool.emplace(workers, message, problem);
    std::uint64_t count = numberedFrom;
    gint64 bodyStart = -1;
    auto take = [&](gint64 stop) {
        const std::string name = "#" + std::to_string(++count);
        const auto next = std::uint64_t(stop);
        const MessageSink ending = [&](MailMessage&& m) {
            m.next = next;
            message(std::move(m));
        };
        // A message of common size is parsed from a copy in memory: reading it through the file stream costs a
        // seek and a read for every part, which is more than the copy, and a copy can be parsed on any thread.
        if (copy && stop - bodyStart <= MaxCopied) {
            GByteArray* bytes = g_byte_array_sized_new(guint(stop - bodyStart));
            g_byte_array_set_size(bytes, guint(stop - bodyStart));
            if (copy(bodyStart, reinterpret_cast<char*>(bytes->data), bytes->len)) {
                GRef<GMimeStream> one(g_mime_stream_mem_new_with_byte_array(bytes)); // owns bytes
                if (pool)
                    pool->submit(name, std::move(one), next);
                else
                    readOne(one.get(), name, options.get(), ending, problem);
                return;
            }
            g_byte_array_free(bytes, TRUE);
        }
        // Read where it lies, through the one file stream, which is for one thread at a time.
        if (pool)
            pool->finish();
        GRef<GMimeStream> one(g_mime_stream_substream(source, bodyStart, stop));
        readOne(one.get(), name, options.get(), ending, problem);
    };
    gint64 end = 0;
    const bool complete = MboxScanner::scan(
        read,
        [&](gint64 lineStart, gint64 nextBody) {
            if (bodyStart >= 0)
                take(lineStart);
            bodyStart = -1;
            if (lineStart >= until)
                return false; // the next part's first message
            bodyStart = nextBody;
            return true;
        },
        origin, end);
    if (bodyStart >= 0)
        take(end); // the last message, also when the file ends in the middle of it
    if (pool)
        pool->finish();
    if (!complete)
        return "the file could not be read to its end (after message #" + std::to_string(count) + ")";
    return {};
}

/// An open mail file: its descriptor (the caller's; `stream` reads it without taking it over), where its content
/// starts (past a UTF-8 byte-order mark) and its first bytes.
struct OpenFile
{
    GRef<GMimeStream> stream;
    int fd = -1;
    gint64 start = 0;
    gint64 size = 0;
    std::string head;
};

std::string openFile(int fd, OpenFile& file)
{
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
        return std::strerror(errno);
    if (!S_ISREG(info.st_mode))
        return "not a regular file";
    char head[4096];
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    if (got < 0)
        return std::strerror(errno);
    // GMime's stream starts where the descriptor stands.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return std::strerror(errno);
    file.stream.reset(g_mime_stream_fs_new(fd));
    g_mime_stream_fs_set_owner(GMIME_STREAM_FS(file.stream.get()), FALSE);
    file.fd = fd;
    file.size = gint64(info.st_size);
    file.head.assign(head, size_t(got));
    if (std::string_view(file.head).substr(0, ByteOrderMark.size()) == ByteOrderMark) {
        file.start = gint64(ByteOrderMark.size());
        file.head.erase(0, ByteOrderMark.size());
    }
    return {};
}

/// The charset of a file that starts with a UTF-16 byte-order mark, as some Windows tools save a message; null for
/// any other.
const char* utf16Charset(std::string_view head)
{
    if (head.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4))
        return nullptr; // UTF-32: no message is saved so
    if (head.substr(0, 2) == "\xFF\xFE")
        return "UTF-16LE";
    if (head.substr(0, 2) == "\xFE\xFF")
        return "UTF-16BE";
    return nullptr;
}

/// The file useScratchFile() gave; -1 when none.
int& scratchFile()
{
    static int fd = -1;
    return fd;
}

/// The file's bytes from `start` to `end` in `charset`, as UTF-8 in a temporary file: converted as a stream and
/// then read as any other message, so memory stays as bounded. Null, with errno set, when it cannot be made.
GRef<GMimeStream> utf16AsUtf8(GMimeStream* file, gint64 start, gint64 end, const char* charset)
{
    FILE* temp = nullptr;
    if (const int scratch = scratchFile(); scratch >= 0) {
        // The scratch file emptied, through a descriptor of its own that the stream may close.
        const int copy = ::fcntl(scratch, F_DUPFD_CLOEXEC, 0);
        if (copy >= 0 && ::ftruncate(copy, 0) == 0 && ::lseek(copy, 0, SEEK_SET) == 0)
            temp = ::fdopen(copy, "w+b");
        if (!temp && copy >= 0)
            ::close(copy);
    } else {
        temp = std::tmpfile();
    }
    if (!temp)
        return nullptr;
    GRef<GMimeStream> out(g_mime_stream_file_new(temp)); // closes temp
    GRef<GMimeStream> in(g_mime_stream_substream(file, start, end));
    GRef<GMimeStream> converted(g_mime_stream_filter_new(in.get()));
    GRef<GMimeFilter> filter(g_mime_filter_charset_new(charset, "UTF-8"));
    if (!filter) {
        errno = EINVAL;
        return nullptr;
    }
    g_mime_stream_filter_add(GMIME_STREAM_FILTER(converted.get()), filter.get());
    if (g_mime_stream_write_to_stream(converted.get(), out.get()) < 0 || g_mime_stream_flush(out.get()) != 0 ||
        g_mime_stream_reset(out.get()) != 0) {
        errno = errno ? errno : EIO;
        return nullptr;
    }
    return out;
}

/// The one message of a file that holds one, between start and end of the stream; the error text for the file.
std::string
readLoneMessage(GMimeStream* stream, gint64 start, gint64 end, const MessageSink& message, const ProblemSink& problem)
{
    GRef<GMimeStream> content(g_mime_stream_substream(stream, start, end));
    auto options = makeOptions();
    if (!readMessage(content.get(), std::string(), false, true, options.get(), message, problem))
        return "it is no mail message: it has no header fields";
    return {};
}

/// Whether the text starts with a From header field written with blanks before its colon.
bool startsWithFromField(std::string_view text)
{
    const size_t colon = text.find_first_not_of(" \t", 4);
    return colon != std::string_view::npos && text[colon] == ':';
}

/// The first message start at or after `from`, as MboxScanner finds them (the file's first "From " line, then
/// every one after a line feed); the file's size when none; -1 on a read error. Reads from the byte before.
gint64 firstMessageStart(int fd, gint64 from, const OpenFile& file)
{
    if (from <= file.start)
        return file.start;
    std::vector<char> buffer(size_t(1) << 16);
    gint64 base = from - 1; // offset of buffer[0]
    size_t kept = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, buffer.data() + kept, buffer.size() - kept, off_t(base + gint64(kept)));
        if (got < 0)
            return -1;
        const size_t len = kept + size_t(got);
        if (const void* at = memmem(buffer.data(), len, "\nFrom ", 6))
            return base + (static_cast<const char*>(at) - buffer.data()) + 1;
        if (got == 0)
            return file.size;
        // "\nFrom " may straddle the blocks: its first five bytes are looked at again.
        kept = std::min<size_t>(len, 5);
        std::memmove(buffer.data(), buffer.data() + len - kept, kept);
        base += gint64(len - kept);
    }
}

} // namespace

void useScratchFile(int fd)
{
    scratchFile() = fd;
}

Limits& currentLimits()
{
    static Limits limits;
    return limits;
}

std::string readEml(int fd, const MessageSink& message, const ProblemSink& problem)
{
    initGMime();
    OpenFile file;
    if (std::string error = openFile(fd, file); !error.empty())
        return error;
    GRef<GMimeStream> source(GMIME_STREAM(g_object_ref(file.stream.get())));
    gint64 start = file.start;
    gint64 end = file.size;
    if (const char* charset = utf16Charset(file.head)) {
        source = utf16AsUtf8(file.stream.get(), 2, file.size, charset);
        if (!source)
            return "it is in UTF-16 and cannot be made UTF-8: " + std::string(std::strerror(errno));
        start = 0;
        end = g_mime_stream_length(source.get());
        char head[4096];
        const ssize_t got = g_mime_stream_read(source.get(), head, sizeof head);
        file.head.assign(head, size_t(std::max<ssize_t>(got, 0)));
        g_mime_stream_reset(source.get());
    }
    // A message saved from an mbox keeps its "From " line, which is no header field; "From  :" (blanks before the
    // colon, as old mail may write it) is one.
    if (file.head.substr(0, 5) == "From " && !startsWithFromField(file.head)) {
        const size_t lineEnd = file.head.find('\n');
        start += gint64(lineEnd == std::string::npos ? file.head.size() : lineEnd + 1);
    }
    if (start >= end)
        return "the file is empty";
    return readLoneMessage(source.get(), start, end, message, problem);
}

std::string readEmlx(int fd, const MessageSink& message, const ProblemSink& problem)
{
    initGMime();
    OpenFile file;
    if (std::string error = openFile(fd, file); !error.empty())
        return error;
    // "1234\n", blanks allowed around the digits; more than 18 digits would not fit the count.
    const size_t lineEnd = file.head.find('\n');
    const std::string_view line = std::string_view(file.head).substr(0, lineEnd);
    const size_t first = line.find_first_not_of(" \t");
    const size_t last = line.find_last_not_of(" \t\r");
    const std::string_view digits =
        first == std::string_view::npos ? std::string_view() : line.substr(first, last - first + 1);
    if (lineEnd == std::string::npos || digits.empty() || digits.size() > 18 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return "it is no .emlx file: its first line is no byte count";
    const gint64 count = std::stoll(std::string(digits));
    const gint64 start = file.start + gint64(lineEnd + 1);
    gint64 end = start + count;
    if (end > file.size) {
        problem("cut short: the message should have " + std::to_string(count) + " bytes, the file holds " +
                std::to_string(std::max<gint64>(file.size - start, 0)));
        end = file.size;
    }
    if (start >= end)
        return "the file holds no message";
    return readLoneMessage(file.stream.get(), start, end, message, problem);
}

std::string readMbox(int fd, const MessageSink& message, const ProblemSink& problem, const files::FilePart& part)
{
    initGMime();
    OpenFile file;
    // What is wrong with the whole file is said once, by the first part.
    const bool first = part.index == 0;
    if (std::string error = openFile(fd, file); !error.empty())
        return first ? error : std::string();
    if (file.start >= file.size)
        return {}; // an empty folder
    if (file.head.substr(0, 5) != "From ")
        return first ? "it is no mbox file: it does not start with a \"From \" line" : std::string();
    const auto boundary = [&](std::uint32_t index) {
        if (index == 0)
            return file.start;
        if (index >= part.count)
            return std::numeric_limits<gint64>::max();
        return gint64((unsigned __int128)(file.size) * index / part.count);
    };
    const gint64 until = boundary(part.index + 1);
    gint64 at = part.resumeAt > 0 ? gint64(part.resumeAt) : firstMessageStart(fd, boundary(part.index), file);
    if (at < 0)
        return first ? std::strerror(errno) : std::string();
    if (at >= until || at >= file.size)
        return {}; // no message starts in this part
    const auto read = [&](char* into, size_t size) {
        const ssize_t got = ::pread(file.fd, into, size, off_t(at));
        if (got > 0)
            at += got;
        return gssize(got);
    };
    const auto copy = [&](gint64 offset, char* into, size_t size) {
        while (size > 0) {
            const ssize_t got = ::pread(file.fd, into, size, off_t(offset));
            if (got <= 0)
                return false;
            into += got;
            size -= size_t(got);
            offset += got;
        }
        return true;
    };
    return readMbox(file.stream.get(), at, read, copy, Workers(), message, problem, until, part.numberedFrom);
}

std::string readEml(const std::string& path, const MessageSink& message, const ProblemSink& problem)
{
    std::string error;
    const files::FileDescriptor file(files::openRegularFile(path, error));
    return file.get() < 0 ? error : readEml(file.get(), message, problem);
}

std::string readMbox(const std::string& path, const MessageSink& message, const ProblemSink& problem)
{
    std::string error;
    const files::FileDescriptor file(files::openRegularFile(path, error));
    return file.get() < 0 ? error : readMbox(file.get(), message, problem);
}

int readBytes(const std::string& bytes, bool mbox, const MessageSink& message, const ProblemSink& problem)
{
    initGMime();
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    int count = 0;
    const MessageSink counting = [&](MailMessage&& m) {
        ++count;
        message(std::move(m));
    };
    if (!mbox) {
        auto options = makeOptions();
        readMessage(stream.get(), std::string(), false, true, options.get(), counting, problem);
        return count;
    }
    if (bytes.substr(0, 5) != "From ")
        return 0;
    size_t at = 0;
    const auto read = [&](char* into, size_t size) {
        const size_t n = std::min(size, bytes.size() - at);
        std::memcpy(into, bytes.data() + at, n);
        at += n;
        return gssize(n);
    };
    readMbox(stream.get(), 0, read, nullptr, 0, counting, problem);
    return count;
}

} // namespace mail
