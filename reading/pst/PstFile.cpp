/*
 * Reads the messages of a PST or OST mail archive through libpff and hands them one at a time to a
 * callback. readArchive puts a libbfio handle over the caller's descriptor, opens the archive on
 * it and sends a Walker depth first through the folder tree. For a message, the walker wraps the
 * libpff item and its first record set in a RecordSetSource, which people::collectMessage queries.
 * Handles are freed by scope, so items must go before the file and the file before its I/O handle.
 * When the work is split, a part counts the tree first, then reads only its own range of item
 * numbers.
 */
#include "reading/pst/PstFile.h"

#include "reading/files/RegularFile.h"
#include "reading/people/Collector.h"
#include "reading/people/Entries.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

// libpff reads the archive through a file-handle (libbfio) handle of ours over the descriptor it is given: it never
// opens anything by name, so it reads as well in a worker that may open nothing.
// clang-format off
#include <libbfio.h>
#include <libpff/features.h>
#ifndef LIBPFF_HAVE_BFIO
#define LIBPFF_HAVE_BFIO
#endif
#include <libpff.h>
// clang-format on
#include <sys/stat.h>
#include <unistd.h>

namespace pst {

namespace {

// Folders nest far less deep in any real archive; the bound only stops a damaged tree.
constexpr int MaxFolderDepth = 1024;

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

    // Frees the error of the previous call first, so one Error can serve a whole chain or loop of
    // calls. text() then speaks of the latest call that was given out(), and must be read before
    // the next one.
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
    // Whatever the free function reports is dropped, since a destructor has nobody to tell.
    ~Handle()
    {
        if (m_handle) {
            Error error;
            Free(&m_handle, error.out());
        }
    }

    // Does not free what is already held, so a handle is filled once; the loops below declare a
    // fresh one on each round.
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

void trimNuls(std::string& text)
{
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
}

// Copies the raw bytes of an entry. A value of size zero gives an empty vector, which callers can
// tell apart from the nullopt of a failed read.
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

/// A record set of an item, or nothing.
class ItemRecordSet
{
public:
    // A failure leaves get() null instead of throwing. The error belongs to the caller, so its
    // text can still be read afterwards, as Walker::messages does.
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

/// The properties of one record set (a message's or an attachment's own, or one row of a recipient table), with
/// the item they belong to; every failure reads as "absent".
class RecordSetSource final : public people::PropertySource
{
public:
    /// item: the message or attachment the set belongs to; none for a table row.
    RecordSetSource(libpff_item_t* item, libpff_record_set_t* set) : m_item(item), m_set(set) {}

    // Both the identifier and the value type must match. The flag makes libpff compare the
    // identifier as it stands in the set, without going through the name-to-id map; named
    // properties take the route of addressValue instead.
    std::optional<people::Bytes> value(people::PropertyId id, people::ValueType type) const override
    {
        RecordEntry entry;
        Error error;
        if (libpff_record_set_get_entry_by_type(m_set, std::uint32_t(id), std::uint32_t(type), entry.out(),
                                                LIBPFF_ENTRY_VALUE_FLAG_IGNORE_NAME_TO_ID_MAP, error.out()) != 1)
            return std::nullopt;
        return entryData(entry.get());
    }

    std::optional<std::int32_t> int32(people::PropertyId id) const override
    {
        const auto raw = value(id, people::ValueType::Integer32BitSigned);
        // Shorter data would make littleEndian read past the end, so it counts as absent; bytes
        // beyond the fourth are ignored.
        if (!raw || raw->size() < 4)
            return std::nullopt;
        return std::int32_t(littleEndian(*raw, 4));
    }

    std::optional<std::uint64_t> time(people::PropertyId id) const override
    {
        const auto raw = value(id, people::ValueType::Filetime);
        if (!raw || raw->size() < 8)
            return std::nullopt;
        return littleEndian(*raw, 8);
    }

    // Finds the entry's position through the index of named properties, then reads that entry
    // again by position, because the index keeps no entry open.
    std::optional<people::Bytes> addressValue(people::AddressProperty number, people::ValueType type) const override
    {
        const auto at = namedIndex(std::uint32_t(number), std::uint32_t(type));
        if (!at)
            return std::nullopt;
        RecordEntry entry;
        Error error;
        if (libpff_record_set_get_entry_by_index(m_set, *at, entry.out(), error.out()) != 1)
            return std::nullopt;
        return entryData(entry.get());
    }

    /// libpff 20180714 lists no values for this type, so the stored form is read here: a count, the offset of each
    /// value, then the values end to end.
    std::vector<people::Bytes> addressBinaries(people::AddressProperty number) const override
    {
        std::vector<people::Bytes> values;
        const auto raw = addressValue(number, people::ValueType::MultiValueBinaryData);
        if (!raw || raw->size() < 4)
            return values;
        const auto u32 = [&](size_t at) { return std::uint32_t(littleEndian(*raw, 4, at)); };
        const size_t count = u32(0);
        // Bounds the count by the room there is for offsets, so that no u32 call below reads past
        // the data. With 17 bytes, (17 - 4) / 4 allows at most 3 values.
        if (count > (raw->size() - 4) / 4)
            return values;
        for (size_t i = 0; i < count; ++i) {
            const size_t begin = u32(4 + 4 * i);
            // A value ends where the next begins, and the last one ends with the data. For two
            // values in 17 bytes with offsets 12 and 15, the first is bytes 12 to 14 and the
            // second bytes 15 and 16.
            const size_t end = i + 1 < count ? u32(8 + 4 * i) : raw->size();
            // A bad offset ends the list, but the values already taken are kept.
            if (begin > end || end > raw->size())
                break;
            values.emplace_back(raw->begin() + std::ptrdiff_t(begin), raw->begin() + std::ptrdiff_t(end));
        }
        return values;
    }

    void forEachRecipient(const std::function<void(const people::PropertySource&)>& recipient) const override
    {
        Error error;
        Item table;
        int rows = 0;
        if (!m_item || libpff_message_get_recipients(m_item, table.out(), error.out()) != 1 ||
            libpff_item_get_number_of_record_sets(table.get(), &rows, error.out()) != 1)
            return;
        for (int i = 0; i < rows; ++i) {
            ItemRecordSet row(table.get(), i, error);
            // A row is no item of its own, so the source gets a null item and its recipient,
            // attachment and embedded message calls do nothing. The source only borrows the row,
            // which is freed at the end of this round, so the callback must not keep it.
            if (row.get())
                recipient(RecordSetSource(nullptr, row.get()));
        }
    }

    void forEachAttachment(const std::function<void(const people::PropertySource&)>& attachment) const override
    {
        Error error;
        int count = 0;
        if (!m_item || libpff_message_get_number_of_attachments(m_item, &count, error.out()) != 1)
            return;
        for (int i = 0; i < count; ++i) {
            Item item;
            // An attachment that cannot be opened is passed over, and the ones after it are still
            // offered.
            if (libpff_message_get_attachment(m_item, i, item.out(), error.out()) != 1)
                continue;
            ItemRecordSet own(item.get(), 0, error);
            // The attachment's item goes along so that embeddedMessage can be called on the
            // source. It is valid only during the callback.
            if (own.get())
                attachment(RecordSetSource(item.get(), own.get()));
        }
    }

    // Makes sense on a source built for an attachment: the callback runs once if the attachment
    // holds an item with a readable record set, and otherwise not at all. The inner source carries
    // its own item, so the embedded message's recipients and attachments can be walked in the same
    // way.
    void embeddedMessage(const std::function<void(const people::PropertySource&)>& message) const override
    {
        Error error;
        int type = 0;
        Item inner;
        if (!m_item || libpff_attachment_get_type(m_item, &type, error.out()) != 1 ||
            type != LIBPFF_ATTACHMENT_TYPE_ITEM || libpff_attachment_get_item(m_item, inner.out(), error.out()) != 1)
            return;
        ItemRecordSet own(inner.get(), 0, error);
        if (own.get())
            message(RecordSetSource(inner.get(), own.get()));
    }

private:
    // Builds the value from the highest byte down: 34 12 00 00 (hex) with size 4 gives 0x1234.
    // There is no bounds check, so callers must make sure that at + size bytes exist.
    static std::uint64_t littleEndian(const people::Bytes& bytes, int size, size_t at = 0)
    {
        std::uint64_t value = 0;
        for (int b = size - 1; b >= 0; --b)
            value = value << 8 | bytes[at + size_t(b)];
        return value;
    }

    /// Where the property with this number in the address property set and this value type sits; the archive's
    /// own identifiers for named properties differ from archive to archive, so they are looked up once per set.
    std::optional<int> namedIndex(std::uint32_t number, std::uint32_t type) const
    {
        if (!m_namedRead) {
            // Set before reading, so a set whose entries cannot be listed is not tried again at
            // each lookup; its properties simply stay absent.
            m_namedRead = true;
            readNamed();
        }
        const auto found = m_named.find({number, type});
        if (found == m_named.end())
            return std::nullopt;
        return found->second;
    }

    // Maps (number, value type) to the position of the entry in this record set. An entry that
    // fails a step is skipped without ending the scan.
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
            // Named properties have identifiers from 0x8000 up; lower ones have a fixed meaning
            // and no entry in the name-to-id map.
            if (libpff_record_set_get_entry_by_index(m_set, i, entry.out(), error.out()) != 1 ||
                libpff_record_entry_get_entry_type(entry.get(), &id, error.out()) != 1 || id < 0x8000 ||
                libpff_record_entry_get_value_type(entry.get(), &type, error.out()) != 1)
                continue;
            libpff_name_to_id_map_entry_t* name = nullptr; // owned by the record entry
            people::Guid guid{};
            std::uint8_t kind = 0;
            std::uint32_t number = 0;
            // The order matters: the kind is checked before the number is asked for, since a
            // property may also be named by a string, and the GUID is compared because the same
            // number can occur in another property set.
            if (libpff_record_entry_get_name_to_id_map_entry(entry.get(), &name, error.out()) != 1 ||
                libpff_name_to_id_map_entry_get_type(name, &kind, error.out()) != 1 ||
                kind != LIBPFF_NAME_TO_ID_MAP_ENTRY_TYPE_NUMERIC ||
                libpff_name_to_id_map_entry_get_guid(name, guid.data(), guid.size(), error.out()) != 1 ||
                guid != people::AddressPropertySet ||
                libpff_name_to_id_map_entry_get_number(name, &number, error.out()) != 1)
                continue;
            // emplace leaves an existing key alone, so of two entries with the same number and
            // type the first one counts.
            m_named.emplace(std::make_pair(number, type), i);
        }
    }

    libpff_item_t* m_item;
    libpff_record_set_t* m_set;
    mutable bool m_namedRead = false;
    mutable std::map<std::pair<std::uint32_t, std::uint32_t>, int> m_named;
};

// Walks the folder tree and gives each message slot a number in walk order, starting at 0. The
// numbering has to come out the same in a counting pass and a reading pass, because the ranges set
// by only() are worked out from the count.
class Walker
{
public:
    // The three callbacks are kept by reference, so they must outlive the walker. Each may be an
    // empty function, which is tested before the call.
    Walker(const std::function<void(ArchiveMessage&&)>& message,
           const std::function<void(const std::string&)>& problem,
           const std::function<bool()>& stop)
        : m_message(message), m_problem(problem), m_stop(stop)
    {
    }

    /// Only the items numbered [from, to) are read (and reported on); a problem met while the walk's next item is
    /// n is reported when from <= n < to, or n == to for the last part (endsWalk).
    void only(std::uint64_t from, std::uint64_t to, bool endsWalk)
    {
        m_from = from;
        m_to = to;
        m_endsWalk = endsWalk;
    }

    /// Counts the items of the tree without reading one or reporting anything.
    std::uint64_t count(libpff_item_t* root)
    {
        m_counting = true;
        folder(root, std::string(), 0);
        m_counting = false;
        m_open.clear();
        // Returns the total and puts the numbering back to 0, so the reading pass that follows
        // starts from the same place. A stop seen while counting stays set, and that later pass
        // then reads no message.
        return std::exchange(m_item, 0);
    }

    /// The folder's own messages, then each sub-folder the same way; path is "" or ends with "/".
    void folder(libpff_item_t* folderItem, const std::string& path, int depth)
    {
        Error error;
        std::uint32_t id = 0;
        // m_open holds just the folders between the root and this one, so a repeated identifier
        // means a loop. Returning here without erasing is right, as the identifier belongs to the
        // outer call that is still running.
        if (libpff_item_get_identifier(folderItem, &id, error.out()) == 1 && !m_open.insert(id).second) {
            report(path, "folder appears inside itself");
            return;
        }
        // A folder's own messages are numbered before those of its sub-folders; count() goes
        // through this same order.
        messages(folderItem, path);
        subFolders(folderItem, path, depth);
        m_open.erase(id);
    }

private:
    // Once true it stays true, so the stop callback is not asked again and all the nested loops
    // end one after another.
    bool stopped()
    {
        if (!m_stopped && m_stop)
            m_stopped = m_stop();
        return m_stopped;
    }

    bool ownsItem(std::uint64_t item) const
    {
        return item >= m_from && item < m_to;
    }

    void report(const std::string& where, const std::string& reason)
    {
        // With a range of 10 to 20, a problem met at item 19 is reported here, while one met at
        // item 20 is left to the next part. This keeps parts that walk the same tree from
        // reporting the same problem twice.
        if (m_counting || !(ownsItem(m_item) || (m_endsWalk && m_item == m_to)))
            return;
        // A folder path such as "Inbox/" is shown as "Inbox", and the empty path of the root as
        // "(top)".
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
        if (m_counting) {
            // Adds at once what the loop below would add one by one: a folder of 5 messages met at
            // item 12 moves the number to 17.
            m_item += std::uint64_t(std::max(count, 0));
            return;
        }
        // The item number goes up on every continue too, so a message that is skipped or cannot be
        // read still uses up its number.
        for (int i = 0; i < count && !stopped(); ++i, ++m_item) {
            if (!ownsItem(m_item)) {
                // Another part's: skipped unread, and past this part's last the walk has nothing more to say.
                if (m_item >= m_to && !m_endsWalk)
                    m_stopped = true;
                continue;
            }
            // Messages are named by their position from 1, so the third one in Inbox is
            // "Inbox/#3".
            const std::string name = path + "#" + std::to_string(i + 1);
            Item item;
            if (libpff_folder_get_sub_message(folderItem, i, item.out(), error.out()) != 1) {
                report(name, error.text());
                continue;
            }
            // Kept apart from the outer error so that the text reported below is surely that of
            // the record set.
            Error recordError;
            ItemRecordSet own(item.get(), 0, recordError);
            if (!own.get()) {
                report(name, recordError.text());
                continue;
            }
            people::MessageParts parts = people::collectMessage(RecordSetSource(item.get(), own.get()));
            // The last field is the number after this item's, in the same numbering that
            // readArchive compares part.resumeAt with.
            if (m_message)
                m_message(ArchiveMessage{name, std::move(parts.pieces), parts.fileTime, std::move(parts.dateHeader),
                                         std::move(parts.traits), m_item + 1});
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
            // An empty name, whether stored so or unreadable, is replaced by the position, so the
            // path still tells the folders apart.
            std::string name = folderName(sub.get());
            if (name.empty())
                name = "(folder " + std::to_string(i + 1) + ")";
            // The root has depth 0, so the deepest folder walked has depth 1023. The walk is
            // recursive and keeps the item of each enclosing folder open, so this also bounds the
            // stack and the open handles.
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
        // The size libpff gives counts the terminating NUL, which would otherwise end up inside
        // the path.
        trimNuls(name);
        return name;
    }

    const std::function<void(ArchiveMessage&&)>& m_message;
    const std::function<void(const std::string&)>& m_problem;
    const std::function<bool()>& m_stop;
    bool m_stopped = false;
    // Identifiers of the folders now being walked, from the root down to the current one.
    std::set<std::uint32_t> m_open;
    bool m_counting = false;
    std::uint64_t m_item = 0; ///< the number of the walk's next item
    std::uint64_t m_from = 0;
    std::uint64_t m_to = std::numeric_limits<std::uint64_t>::max();
    bool m_endsWalk = true;
};

using File = Handle<libpff_file_t, libpff_file_free>;

/// The descriptor libbfio reads through: positioned reads at an offset of its own, so the descriptor's offset is
/// left alone.
struct Descriptor
{
    int fd = -1;
    off64_t offset = 0;
    bool open = false;
};

// libbfio hands back the opaque pointer it was initialized with; here that is a Descriptor under
// another type.
Descriptor* descriptorOf(intptr_t* io)
{
    return reinterpret_cast<Descriptor*>(io);
}

// Frees the record only; the file descriptor in it belongs to the caller and stays open.
int freeDescriptor(intptr_t** io, libbfio_error_t**)
{
    delete reinterpret_cast<Descriptor*>(*io);
    *io = nullptr;
    return 1;
}

// The copy shares the descriptor number but has its own offset, so reads through one do not move
// the other.
int cloneDescriptor(intptr_t** to, intptr_t* from, libbfio_error_t**)
{
    *to = reinterpret_cast<intptr_t*>(new Descriptor(*descriptorOf(from)));
    return 1;
}

// The descriptor is open already, so opening only notes the state. Write access is refused.
int openDescriptor(intptr_t* io, int flags, libbfio_error_t**)
{
    if ((flags & LIBBFIO_ACCESS_FLAG_WRITE) != 0)
        return -1;
    descriptorOf(io)->open = true;
    return 1;
}

int closeDescriptor(intptr_t* io, libbfio_error_t**)
{
    descriptorOf(io)->open = false;
    // For close, libbfio takes 0 as success, unlike the other callbacks here that return 1.
    return 0;
}

// A read cut short by a signal is tried again. The result may be less than was asked for, and 0 at
// the end of the file; the offset moves on by just what was read.
ssize_t readDescriptor(intptr_t* io, uint8_t* buffer, size_t size, libbfio_error_t**)
{
    Descriptor& d = *descriptorOf(io);
    ssize_t done;
    do
        done = ::pread(d.fd, buffer, size, d.offset);
    while (done < 0 && errno == EINTR);
    if (done > 0)
        d.offset += done;
    return done < 0 ? -1 : done;
}

ssize_t writeDescriptor(intptr_t*, const uint8_t*, size_t, libbfio_error_t**)
{
    return -1;
}

int sizeOfDescriptor(intptr_t* io, size64_t* size, libbfio_error_t**)
{
    struct stat facts
    {
    };
    if (::fstat(descriptorOf(io)->fd, &facts) != 0)
        return -1;
    *size = static_cast<size64_t>(facts.st_size);
    return 1;
}

off64_t seekDescriptor(intptr_t* io, off64_t offset, int whence, libbfio_error_t** error)
{
    Descriptor& d = *descriptorOf(io);
    off64_t base = 0;
    if (whence == SEEK_CUR) {
        base = d.offset;
    } else if (whence == SEEK_END) {
        size64_t size = 0;
        if (sizeOfDescriptor(io, &size, error) != 1)
            return -1;
        base = static_cast<off64_t>(size);
    } else if (whence != SEEK_SET) {
        return -1;
    }
    // Rejects a result below zero or above the 64-bit limit without computing it. From base 100,
    // an offset of -101 fails because 100 < 101, and the old position is kept. A position past the
    // end is allowed, and reads there return 0.
    if (offset < 0 ? base < -offset : base > INT64_MAX - offset)
        return -1;
    d.offset = base + offset;
    return d.offset;
}

int descriptorExists(intptr_t*, libbfio_error_t**)
{
    return 1;
}

int descriptorIsOpen(intptr_t* io, libbfio_error_t**)
{
    return descriptorOf(io)->open ? 1 : 0;
}

/// A libbfio handle over `fd` (not taken over), freed with its descriptor record.
class FileIo
{
public:
    // The managed flag gives the record to the libbfio handle, which frees it through
    // freeDescriptor. If initializing fails, nobody has taken it, so it is deleted here and get()
    // stays null, which the caller must check.
    explicit FileIo(int fd)
    {
        auto* descriptor = new Descriptor{fd, 0, false};
        if (libbfio_handle_initialize(&m_handle, reinterpret_cast<intptr_t*>(descriptor), freeDescriptor,
                                      cloneDescriptor, openDescriptor, closeDescriptor, readDescriptor, writeDescriptor,
                                      seekDescriptor, descriptorExists, descriptorIsOpen, sizeOfDescriptor,
                                      LIBBFIO_FLAG_IO_HANDLE_MANAGED, nullptr) != 1) {
            delete descriptor;
            m_handle = nullptr;
        }
    }
    FileIo(const FileIo&) = delete;
    FileIo& operator=(const FileIo&) = delete;
    ~FileIo()
    {
        if (m_handle)
            libbfio_handle_free(&m_handle, nullptr);
    }
    libbfio_handle_t* get() const
    {
        return m_handle;
    }

private:
    libbfio_handle_t* m_handle = nullptr;
};

} // namespace

// Returns an empty string on success, or the reason why the archive as a whole could not be read.
// Trouble with a single folder or message goes to the problem callback instead, and the walk goes
// on.
std::string readArchive(int fd,
                        const std::function<void(ArchiveMessage&&)>& message,
                        const std::function<void(const std::string& problem)>& problem,
                        const std::function<bool()>& stop,
                        const files::FilePart& part)
{
    // What is wrong with the whole file is said once, by the first part.
    const bool first = part.index == 0;
    Error error;
    const FileIo io(fd); // outlives the file that reads through it
    File file;
    if (!io.get() || libpff_file_initialize(file.out(), error.out()) != 1)
        return first ? "cannot read archives: " + error.text() : std::string();
    if (libpff_file_open_file_io_handle(file.get(), io.get(), LIBPFF_OPEN_READ, error.out()) != 1)
        return first ? "not a readable .pst or .ost archive: " + error.text() : std::string();
    std::string failure;
    {
        Item root; // freed before the file closes
        const int found = libpff_file_get_root_folder(file.get(), root.out(), error.out());
        if (found == 1) {
            Walker walker(message, problem, stop);
            if (!part.whole()) {
                // Each part counts the whole tree for itself, so the parts agree on the boundaries
                // without exchanging anything. A single part needs no count, as its range is
                // open-ended.
                const std::uint64_t items = part.count > 1 ? walker.count(root.get()) : 0;
                // With 10 items in 3 parts the ranges start at 0, 3 and 6, and the last one runs
                // to the largest number, so rounding loses no item. The product is taken in 128
                // bits because items * index could overflow 64.
                const auto boundary = [&](std::uint32_t index) {
                    return index >= part.count ? std::numeric_limits<std::uint64_t>::max()
                                               : std::uint64_t((unsigned __int128)items * index / part.count);
                };
                const std::uint64_t to = boundary(part.index + 1);
                // A resume point can only move the start forward within the part; one at or past
                // the end leaves it nothing to read.
                walker.only(std::max(boundary(part.index), part.resumeAt), to, part.index + 1 >= part.count);
            }
            walker.folder(root.get(), std::string(), 0);
        } else if (found == 0) {
            failure = "the archive has no folders";
        } else {
            failure = "the archive's folders cannot be read: " + error.text();
        }
    }
    // The error object is reused here, which clears its old contents; this is why failure already
    // holds its text as a string. A failed close does not change the result.
    libpff_file_close(file.get(), error.out());
    return first ? failure : std::string();
}

std::string readArchive(const std::string& path,
                        const std::function<void(ArchiveMessage&&)>& message,
                        const std::function<void(const std::string& problem)>& problem,
                        const std::function<bool()>& stop,
                        const files::FilePart& part)
{
    std::string failure;
    const files::FileDescriptor file(files::openRegularFile(path, failure));
    // Unlike the failures in the overload above, one in opening the path is returned whichever
    // part this is.
    if (file.get() < 0)
        return failure;
    // The overload does not close the descriptor, so file has to stay alive until it returns.
    return readArchive(file.get(), message, problem, stop, part);
}

} // namespace pst
