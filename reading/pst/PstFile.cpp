#include "reading/pst/PstFile.h"

#include "reading/files/RegularFile.h"
#include "reading/people/Decoders.h"
#include "reading/people/Entries.h"

#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

// Debian's libpff header asks for the file-handle library's header only for entry points this file never calls.
// clang-format off
#include <libpff/features.h>
#undef LIBPFF_HAVE_BFIO
#include <libpff.h>
// clang-format on

namespace pst {

namespace {

using people::Piece;

// Embedded messages nest at most this deep, as in the .msg reading.
constexpr int MaxDepth = 256;
// Folders nest far less deep in any real archive; the bound only stops a damaged tree.
constexpr int MaxFolderDepth = 1024;

constexpr std::uint32_t TypeInt32 = 0x0003;
constexpr std::uint32_t TypeString8 = 0x001E;
constexpr std::uint32_t TypeUnicode = 0x001F;
constexpr std::uint32_t TypeBinary = 0x0102;
constexpr std::uint32_t TypeMultipleBinary = 0x1102;

// The property set of contact and distribution-list properties, as stored (little-endian fields).
constexpr std::array<std::uint8_t, 16> AddressPropertySet = {0x04, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                             0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
// The provider of wrapped one-off entry identifiers (a list's envelope around an address written out in full).
constexpr std::array<std::uint8_t, 16> WrappedProvider = {0xC0, 0x91, 0xAD, 0xD3, 0x51, 0x9D, 0xCF, 0x11,
                                                          0xA4, 0xA9, 0x00, 0xAA, 0x00, 0x47, 0xFA, 0xA4};

constexpr std::uint32_t ListOneOffMembers = 0x8054;
constexpr std::uint32_t ListMembers = 0x8055;

/// Owns the error a libpff call may leave; its text is the innermost reason.
class Error
{
public:
    Error() = default;
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    ~Error()
    {
        clear();
    }

    libpff_error_t** out()
    {
        clear();
        return &m_error;
    }

    std::string text() const
    {
        if (!m_error)
            return "unknown error";
        std::array<char, 4096> buffer{};
        if (libpff_error_backtrace_sprint(m_error, buffer.data(), buffer.size()) < 0)
            return "unknown error";
        // The backtrace runs from the innermost call outwards; the first line says what went wrong.
        std::string_view all(buffer.data());
        while (!all.empty() && (all.front() == '\n' || all.front() == ' '))
            all.remove_prefix(1);
        std::string_view last = all.substr(0, all.find('\n'));
        // "libpff_something: reason." reads better as just the reason.
        if (const auto colon = last.find(": "); colon != std::string_view::npos && last.substr(0, 3) == "lib")
            last.remove_prefix(colon + 2);
        while (!last.empty() && last.back() == '.')
            last.remove_suffix(1);
        return last.empty() ? "unknown error" : std::string(last);
    }

private:
    void clear()
    {
        if (m_error)
            libpff_error_free(&m_error);
        m_error = nullptr;
    }

    libpff_error_t* m_error = nullptr;
};

/// One libpff handle, freed with its own function.
template <typename T, int (*Free)(T**, libpff_error_t**)> class Handle
{
public:
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle()
    {
        if (m_handle) {
            Error error;
            Free(&m_handle, error.out());
        }
    }

    T** out()
    {
        return &m_handle;
    }

    T* get() const
    {
        return m_handle;
    }

private:
    T* m_handle = nullptr;
};

using Item = Handle<libpff_item_t, libpff_item_free>;
using RecordSet = Handle<libpff_record_set_t, libpff_record_set_free>;
using RecordEntry = Handle<libpff_record_entry_t, libpff_record_entry_free>;

std::string_view asChars(const std::vector<std::uint8_t>& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void trimNuls(std::string& text)
{
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
}

std::optional<std::vector<std::uint8_t>> entryData(libpff_record_entry_t* entry)
{
    Error error;
    size_t size = 0;
    if (libpff_record_entry_get_data_size(entry, &size, error.out()) != 1)
        return std::nullopt;
    std::vector<std::uint8_t> data(size);
    if (size > 0 && libpff_record_entry_get_data(entry, data.data(), size, error.out()) != 1)
        return std::nullopt;
    return data;
}

/// The properties of one record set (an item's own, or one row of its recipient table); every failure reads as
/// "absent".
class Properties
{
public:
    explicit Properties(libpff_record_set_t* set) : m_set(set) {}

    void setCodePage(std::uint32_t codePage)
    {
        m_codePage = codePage;
    }

    std::uint32_t codePage() const
    {
        return m_codePage;
    }

    void setNameCodePage(std::uint32_t codePage)
    {
        m_nameCodePage = codePage;
    }

    std::uint32_t nameCodePage() const
    {
        return m_nameCodePage;
    }

    std::optional<std::vector<std::uint8_t>> property(std::uint32_t id, std::uint32_t type) const
    {
        RecordEntry entry;
        Error error;
        if (libpff_record_set_get_entry_by_type(m_set, id, type, entry.out(),
                                                LIBPFF_ENTRY_VALUE_FLAG_IGNORE_NAME_TO_ID_MAP, error.out()) != 1)
            return std::nullopt;
        return entryData(entry.get());
    }

    /// A string property in UTF-8: the Unicode form first, else the 8-bit form in the code page; trailing NULs
    /// dropped.
    std::optional<std::string> string(std::uint32_t id) const
    {
        return decode(property(id, TypeUnicode), property(id, TypeString8), m_codePage);
    }

    /// A display name in UTF-8: as string(), 8-bit text in the name code page, and encoded words decoded.
    std::optional<std::string> name(std::uint32_t id) const
    {
        return asName(decode(property(id, TypeUnicode), property(id, TypeString8), m_nameCodePage));
    }

    std::optional<std::int32_t> int32(std::uint32_t id) const
    {
        const auto raw = property(id, TypeInt32);
        if (!raw || raw->size() < 4)
            return std::nullopt;
        return std::int32_t(std::uint32_t((*raw)[0]) | std::uint32_t((*raw)[1]) << 8 | std::uint32_t((*raw)[2]) << 16 |
                            std::uint32_t((*raw)[3]) << 24);
    }

    /// A string among the contact properties, by its number in that property set.
    std::optional<std::string> addressString(std::uint32_t number) const
    {
        return decode(named(number, TypeUnicode), named(number, TypeString8), m_codePage);
    }

    /// A display name among the contact properties, as name() reads it.
    std::optional<std::string> addressName(std::uint32_t number) const
    {
        return asName(decode(named(number, TypeUnicode), named(number, TypeString8), m_nameCodePage));
    }

    /// The values of a multi-valued binary among the contact properties. libpff 20180714 lists no values for this
    /// type, so the stored form is read here: a count, the offset of each value, then the values end to end.
    std::vector<std::vector<std::uint8_t>> addressBinaries(std::uint32_t number) const
    {
        std::vector<std::vector<std::uint8_t>> values;
        const auto raw = named(number, TypeMultipleBinary);
        if (!raw || raw->size() < 4)
            return values;
        const auto u32 = [&](size_t at) {
            return std::uint32_t((*raw)[at]) | std::uint32_t((*raw)[at + 1]) << 8 |
                   std::uint32_t((*raw)[at + 2]) << 16 | std::uint32_t((*raw)[at + 3]) << 24;
        };
        const size_t count = u32(0);
        if (count > (raw->size() - 4) / 4)
            return values;
        for (size_t i = 0; i < count; ++i) {
            const size_t begin = u32(4 + 4 * i);
            const size_t end = i + 1 < count ? u32(8 + 4 * i) : raw->size();
            if (begin > end || end > raw->size())
                break;
            values.emplace_back(raw->begin() + std::ptrdiff_t(begin), raw->begin() + std::ptrdiff_t(end));
        }
        return values;
    }

private:
    static std::optional<std::string> decode(std::optional<std::vector<std::uint8_t>> wide,
                                             std::optional<std::vector<std::uint8_t>> narrow,
                                             std::uint32_t codePage)
    {
        std::optional<std::string> text;
        if (wide)
            text = people::Utf16LeToUtf8(asChars(*wide));
        else if (narrow)
            text = people::DecodeCodePage(asChars(*narrow), codePage);
        if (text)
            trimNuls(*text);
        return text;
    }

    std::optional<std::string> asName(std::optional<std::string> text) const
    {
        if (text)
            *text = people::DecodeEncodedWords(*text, m_nameCodePage);
        return text;
    }

    std::optional<std::vector<std::uint8_t>> named(std::uint32_t number, std::uint32_t type) const
    {
        const auto at = namedIndex(number, type);
        if (!at)
            return std::nullopt;
        RecordEntry entry;
        Error error;
        if (libpff_record_set_get_entry_by_index(m_set, *at, entry.out(), error.out()) != 1)
            return std::nullopt;
        return entryData(entry.get());
    }

    /// Where the property with this number in the contact property set and this value type sits; the archive's
    /// own identifiers for named properties differ from archive to archive, so they are looked up once per item.
    std::optional<int> namedIndex(std::uint32_t number, std::uint32_t type) const
    {
        if (!m_namedRead) {
            m_namedRead = true;
            readNamed();
        }
        const auto found = m_named.find({number, type});
        if (found == m_named.end())
            return std::nullopt;
        return found->second;
    }

    void readNamed() const
    {
        Error error;
        int count = 0;
        if (libpff_record_set_get_number_of_entries(m_set, &count, error.out()) != 1)
            return;
        for (int i = 0; i < count; ++i) {
            RecordEntry entry;
            std::uint32_t id = 0;
            std::uint32_t type = 0;
            if (libpff_record_set_get_entry_by_index(m_set, i, entry.out(), error.out()) != 1 ||
                libpff_record_entry_get_entry_type(entry.get(), &id, error.out()) != 1 || id < 0x8000 ||
                libpff_record_entry_get_value_type(entry.get(), &type, error.out()) != 1)
                continue;
            libpff_name_to_id_map_entry_t* name = nullptr; // owned by the record entry
            std::array<std::uint8_t, 16> guid{};
            std::uint8_t kind = 0;
            std::uint32_t number = 0;
            if (libpff_record_entry_get_name_to_id_map_entry(entry.get(), &name, error.out()) != 1 ||
                libpff_name_to_id_map_entry_get_type(name, &kind, error.out()) != 1 ||
                kind != LIBPFF_NAME_TO_ID_MAP_ENTRY_TYPE_NUMERIC ||
                libpff_name_to_id_map_entry_get_guid(name, guid.data(), guid.size(), error.out()) != 1 ||
                guid != AddressPropertySet || libpff_name_to_id_map_entry_get_number(name, &number, error.out()) != 1)
                continue;
            m_named.emplace(std::make_pair(number, type), i);
        }
    }

    libpff_record_set_t* m_set;
    std::uint32_t m_codePage = 0;
    std::uint32_t m_nameCodePage = 0;
    mutable bool m_namedRead = false;
    mutable std::map<std::pair<std::uint32_t, std::uint32_t>, int> m_named;
};

/// A record set of an item, or nothing.
class ItemRecordSet
{
public:
    ItemRecordSet(libpff_item_t* item, int index, Error& error)
    {
        libpff_item_get_record_set_by_index(item, index, m_set.out(), error.out());
    }

    libpff_record_set_t* get() const
    {
        return m_set.get();
    }

private:
    RecordSet m_set;
};

/// A list member written out in full: a one-off identifier, or one wrapped in the list's own envelope; its name
/// read as the message's names are.
std::optional<people::OneOffEntry>
memberOneOff(std::string_view bytes, std::uint32_t codePage, std::uint32_t nameCodePage)
{
    if (bytes.size() > 21 && std::memcmp(bytes.data() + 4, WrappedProvider.data(), WrappedProvider.size()) == 0) {
        // The low bits of the type byte say what is wrapped: 0 is a one-off address.
        if ((static_cast<std::uint8_t>(bytes[20]) & 0x0F) != 0)
            return std::nullopt;
        bytes.remove_prefix(21);
    }
    auto entry = people::ParseOneOffEntryId(bytes, codePage);
    if (entry && nameCodePage != codePage) {
        if (auto again = people::ParseOneOffEntryId(bytes, nameCodePage))
            entry->name = std::move(again->name);
    }
    if (entry)
        entry->name = people::DecodeEncodedWords(entry->name, nameCodePage);
    return entry;
}

class Collector
{
public:
    std::vector<Piece> pieces;

    /// Reads one message; false (with the reason) only when not even its own properties can be read.
    bool message(libpff_item_t* item,
                 std::uint32_t parentCodePage,
                 std::uint32_t parentNameCodePage,
                 const std::string& prefix,
                 int depth,
                 std::string* reason)
    {
        Error error;
        ItemRecordSet own(item, 0, error);
        if (!own.get()) {
            if (reason)
                *reason = error.text();
            return false;
        }
        Properties props(own.get());
        // An embedded message without a code page of its own inherits its parent's; none at all reads as 1252.
        const auto codePage = props.int32(0x3FFD);
        props.setCodePage(codePage && *codePage > 0 ? std::uint32_t(*codePage) : parentCodePage);
        props.setNameCodePage(people::NameCodePage(codePage, props.int32(0x3FDE), parentNameCodePage));

        // Encoded words decoded, as in a .msg message, so that the names in the fields read as text.
        if (auto headers = props.string(0x007D)) {
            for (auto& [field, value] : people::HeaderFields(*headers, people::PeopleHeaderFields()))
                add(prefix + field, people::DecodeEncodedWords(value, props.codePage()));
        }
        sender(props, prefix, 0x5D01, 0x0C1F, 0x0C1E, 0x0C1A);
        sender(props, prefix, 0x5D02, 0x0065, 0x0064, 0x0042);
        recipients(item, props, prefix);
        contact(props, prefix);
        listMembers(props, prefix);
        bodies(props, prefix);
        if (depth < MaxDepth)
            attachments(item, props, depth);
        return true;
    }

private:
    void add(std::string source,
             std::optional<std::string> text,
             bool structured = false,
             std::optional<std::string> name = std::nullopt)
    {
        if (text && !text->empty())
            pieces.push_back({std::move(source), std::move(*text), structured, name.value_or(std::string())});
    }

    void sender(const Properties& props,
                const std::string& prefix,
                std::uint32_t smtpId,
                std::uint32_t addressId,
                std::uint32_t typeId,
                std::uint32_t nameId)
    {
        if (auto smtp = props.string(smtpId); smtp && !smtp->empty())
            add(prefix + "sender", *smtp, true, props.name(nameId));
        else if (people::IsSmtpAddressType(props.string(typeId)))
            add(prefix + "sender", props.string(addressId), true, props.name(nameId));
    }

    void recipients(libpff_item_t* item, const Properties& props, const std::string& prefix)
    {
        Error error;
        Item table;
        int rows = 0;
        if (libpff_message_get_recipients(item, table.out(), error.out()) != 1 ||
            libpff_item_get_number_of_record_sets(table.get(), &rows, error.out()) != 1)
            return;
        for (int i = 0; i < rows; ++i) {
            ItemRecordSet row(table.get(), i, error);
            if (!row.get())
                continue;
            Properties r(row.get());
            r.setCodePage(props.codePage());
            r.setNameCodePage(props.nameCodePage());
            if (auto smtp = r.string(0x39FE); smtp && !smtp->empty())
                add(prefix + "recipient", *smtp, true, r.name(0x3001));
            else if (people::IsSmtpAddressType(r.string(0x3002)))
                add(prefix + "recipient", r.string(0x3003), true, r.name(0x3001));
        }
    }

    /// A contact's three e-mail addresses (address, its type and its display name, in steps of 0x10).
    void contact(const Properties& props, const std::string& prefix)
    {
        for (std::uint32_t step = 0; step <= 0x20; step += 0x10) {
            if (people::IsSmtpAddressType(props.addressString(0x8082 + step)))
                add(prefix + "contact", props.addressString(0x8083 + step), true, props.addressName(0x8080 + step));
        }
    }

    /// A distribution list's members as written out in full; members that point at a contact of the archive have
    /// their one-off form in the second list, which comes first.
    void listMembers(const Properties& props, const std::string& prefix)
    {
        auto members = props.addressBinaries(ListOneOffMembers);
        if (members.empty())
            members = props.addressBinaries(ListMembers);
        for (const auto& bytes : members) {
            if (auto member = memberOneOff(asChars(bytes), props.codePage(), props.nameCodePage());
                member && people::IsSmtpAddressType(member->addressType))
                add(prefix + "list-member", std::move(member->address), true, std::move(member->name));
        }
    }

    void bodies(const Properties& props, const std::string& prefix)
    {
        add(prefix + "body", props.string(0x1000));

        std::optional<people::HtmlParts> html;
        if (auto binary = props.property(0x1013, TypeBinary))
            html = people::HtmlVisibleText(asChars(*binary), props.codePage());
        else if (auto narrow = props.property(0x1013, TypeString8))
            html = people::HtmlVisibleText(asChars(*narrow), props.codePage());
        else if (auto wide = props.property(0x1013, TypeUnicode))
            html = people::HtmlVisibleTextUtf8(people::Utf16LeToUtf8(asChars(*wide)));
        if (html) {
            add(prefix + "html", std::move(html->text));
            for (auto& target : html->mailto)
                add(prefix + "html", std::move(target));
        }

        if (auto compressed = props.property(0x1009, TypeBinary)) {
            if (auto rtf = people::DecompressRtf(asChars(*compressed)))
                add(prefix + "rtf", people::RtfVisibleText(*rtf, props.codePage()));
        }
    }

    void attachments(libpff_item_t* item, const Properties& props, int depth)
    {
        Error error;
        int count = 0;
        if (libpff_message_get_number_of_attachments(item, &count, error.out()) != 1)
            return;
        for (int i = 0; i < count; ++i) {
            Item attachment;
            if (libpff_message_get_attachment(item, i, attachment.out(), error.out()) != 1)
                continue;
            ItemRecordSet own(attachment.get(), 0, error);
            if (!own.get())
                continue;
            const auto method = Properties(own.get()).int32(0x3705);
            int type = 0;
            if ((method && *method != 5) || libpff_attachment_get_type(attachment.get(), &type, error.out()) != 1 ||
                type != LIBPFF_ATTACHMENT_TYPE_ITEM)
                continue;
            Item inner;
            if (libpff_attachment_get_item(attachment.get(), inner.out(), error.out()) == 1)
                message(inner.get(), props.codePage(), props.nameCodePage(), "embedded/", depth + 1, nullptr);
        }
    }
};

class Walker
{
public:
    Walker(const std::function<void(ArchiveMessage&&)>& message,
           const std::function<void(const std::string&)>& problem,
           const std::function<bool()>& stop)
        : m_message(message), m_problem(problem), m_stop(stop)
    {
    }

    /// The folder's own messages, then each sub-folder the same way; path is "" or ends with "/".
    void folder(libpff_item_t* folderItem, const std::string& path, int depth)
    {
        Error error;
        std::uint32_t id = 0;
        if (libpff_item_get_identifier(folderItem, &id, error.out()) == 1 && !m_open.insert(id).second) {
            report(path, "folder appears inside itself");
            return;
        }
        messages(folderItem, path);
        subFolders(folderItem, path, depth);
        m_open.erase(id);
    }

private:
    bool stopped()
    {
        if (!m_stopped && m_stop)
            m_stopped = m_stop();
        return m_stopped;
    }

    void report(const std::string& where, const std::string& reason)
    {
        std::string place = where;
        if (!place.empty() && place.back() == '/')
            place.pop_back();
        if (m_problem)
            m_problem((place.empty() ? std::string("(top)") : place) + ": " + reason);
    }

    void messages(libpff_item_t* folderItem, const std::string& path)
    {
        Error error;
        int count = 0;
        if (libpff_folder_get_number_of_sub_messages(folderItem, &count, error.out()) != 1) {
            report(path, "its messages cannot be listed: " + error.text());
            return;
        }
        for (int i = 0; i < count && !stopped(); ++i) {
            const std::string name = path + "#" + std::to_string(i + 1);
            Item item;
            if (libpff_folder_get_sub_message(folderItem, i, item.out(), error.out()) != 1) {
                report(name, error.text());
                continue;
            }
            Collector collector;
            std::string reason;
            if (!collector.message(item.get(), 0, 0, std::string(), 0, &reason)) {
                report(name, reason);
                continue;
            }
            if (m_message) {
                std::uint64_t fileTime = 0;
                if (libpff_message_get_client_submit_time(item.get(), &fileTime, nullptr) != 1 || fileTime == 0)
                    libpff_message_get_delivery_time(item.get(), &fileTime, nullptr);
                m_message(ArchiveMessage{name, std::move(collector.pieces), fileTime});
            }
        }
    }

    void subFolders(libpff_item_t* folderItem, const std::string& path, int depth)
    {
        Error error;
        int count = 0;
        if (libpff_folder_get_number_of_sub_folders(folderItem, &count, error.out()) != 1) {
            report(path, "its folders cannot be listed: " + error.text());
            return;
        }
        for (int i = 0; i < count && !stopped(); ++i) {
            Item sub;
            if (libpff_folder_get_sub_folder(folderItem, i, sub.out(), error.out()) != 1) {
                report(path + "(folder " + std::to_string(i + 1) + ")", error.text());
                continue;
            }
            std::string name = folderName(sub.get());
            if (name.empty())
                name = "(folder " + std::to_string(i + 1) + ")";
            if (depth + 1 >= MaxFolderDepth) {
                report(path + name, "folders nest too deep");
                continue;
            }
            folder(sub.get(), path + name + "/", depth + 1);
        }
    }

    static std::string folderName(libpff_item_t* folderItem)
    {
        Error error;
        size_t size = 0;
        if (libpff_folder_get_utf8_name_size(folderItem, &size, error.out()) != 1 || size == 0)
            return {};
        std::string name(size, '\0');
        if (libpff_folder_get_utf8_name(folderItem, reinterpret_cast<std::uint8_t*>(name.data()), size, error.out()) !=
            1)
            return {};
        trimNuls(name);
        return name;
    }

    const std::function<void(ArchiveMessage&&)>& m_message;
    const std::function<void(const std::string&)>& m_problem;
    const std::function<bool()>& m_stop;
    bool m_stopped = false;
    std::set<std::uint32_t> m_open;
};

using File = Handle<libpff_file_t, libpff_file_free>;

} // namespace

std::string ReadArchive(int fd,
                        const std::function<void(ArchiveMessage&&)>& message,
                        const std::function<void(const std::string& problem)>& problem,
                        const std::function<bool()>& stop)
{
    Error error;
    File file;
    if (libpff_file_initialize(file.out(), error.out()) != 1)
        return "cannot read archives: " + error.text();
    // libpff opens by name; this name is the open file itself, whatever its own name and whatever took its place.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (libpff_file_open(file.get(), self.c_str(), LIBPFF_OPEN_READ, error.out()) != 1)
        return "not a readable .pst or .ost archive: " + error.text();
    std::string failure;
    {
        Item root; // freed before the file closes
        const int found = libpff_file_get_root_folder(file.get(), root.out(), error.out());
        if (found == 1)
            Walker(message, problem, stop).folder(root.get(), std::string(), 0);
        else if (found == 0)
            failure = "the archive has no folders";
        else
            failure = "the archive's folders cannot be read: " + error.text();
    }
    libpff_file_close(file.get(), error.out());
    return failure;
}

std::string ReadArchive(const std::string& path,
                        const std::function<void(ArchiveMessage&&)>& message,
                        const std::function<void(const std::string& problem)>& problem,
                        const std::function<bool()>& stop)
{
    std::string failure;
    const files::FileDescriptor file(files::OpenRegularFile(path, failure));
    if (file.get() < 0)
        return failure;
    return ReadArchive(file.get(), message, problem, stop);
}

} // namespace pst
