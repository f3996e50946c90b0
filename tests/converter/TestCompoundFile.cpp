/*
 * Tests the reading of compound files through cfb::Storage, on files that CfbBuilder makes in
 * memory. Sound files check contents, order, lookup by name and how much a lazy image reads. For
 * damaged files, a patch changes bytes at offsets taken from the Layout that comes with the built
 * file, and failure() turns the resulting FormatError into text to compare. Damage to the header,
 * the sector tables or the directory must show when the root is opened, damage to a single stream
 * only when that stream is read.
 */
#include "CfbBuilder.h"
#include "reading/cfb/Storage.h"

#include <QTest>
#include <cstring>
#include <functional>

using namespace cfbtest;

namespace {

// Header fields ([MS-CFB] 2.2) and directory-entry fields (2.6) that the malformed cases patch.
constexpr std::uint64_t kMajorVersion = 26;
constexpr std::uint64_t kByteOrder = 28;
constexpr std::uint64_t kSectorShift = 30;
constexpr std::uint64_t kMiniSectorShift = 32;
constexpr std::uint64_t kFatSectorCount = 44;
constexpr std::uint64_t kFirstDirectorySector = 48;
constexpr std::uint64_t kMiniStreamCutoff = 56;
constexpr std::uint64_t kFirstDifatSector = 68;
// The header's own list of FAT sectors: 109 numbers of four bytes, from here to the end of its 512
// bytes (76 + 436).
constexpr std::uint64_t kHeaderDifat = 76;
// From here on the offsets count from the start of a directory entry, so they are added to
// Layout::entryOffset, not used alone.
constexpr std::uint64_t kEntryNameLength = 64;
constexpr std::uint64_t kEntryType = 66;
constexpr std::uint64_t kEntryLeft = 68;
constexpr std::uint64_t kEntryChild = 76;
constexpr std::uint64_t kEntryStart = 116;
// Eight bytes wide: the tests patch the lower half at 120 and the upper half at 124.
constexpr std::uint64_t kEntrySize = 120;
// Ends a chain in place of a next sector. Error texts show it in decimal, as 4294967294.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;

// A view need not end in a zero, so the length is passed along.
QString text(std::u16string_view s)
{
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

// Keeps the order in which the storage lists its elements, so comparing with this checks the order
// as well.
QStringList names(const cfb::Storage& storage)
{
    QStringList list;
    for (const cfb::ElementStat& e : storage.enumElements()) {
        list << text(e.name);
    }
    return list;
}

// A small file with a mini-stream stream, a regular one, an empty one and nested storages,
// with the sizes on both sides of the 4096-byte cutoff.
CfbBuilder sample(WriteOptions options)
{
    CfbBuilder builder(options);
    // Streams under 4096 bytes live in the mini stream in pieces of 64 bytes; those of 4096 or
    // more have sectors of their own. So Small and Under take the first way, Big and At the
    // second.
    builder.add(Element::stream("Small", bytes(100, 's')))
        .add(Element::stream("Big", bytes(5000, 'b')))
        .add(Element::stream("Empty", {}))
        .add(Element::storage("Folder", {Element::stream("Under", bytes(4095, 'u')),
                                         Element::storage("Deep", {Element::stream("At", bytes(4096, 'a'))})}));
    return builder;
}

// Opens one storage for each part of the path but the last, which is read as a stream:
// "Folder/Deep/At" opens Folder, then Deep, and reads At. Errors of the reader pass through to the
// caller.
std::vector<std::uint8_t> content(const cfb::Storage& root, const QString& path)
{
    QStringList parts = path.split('/');
    const QString last = parts.takeLast();
    cfb::Storage storage = root;
    for (const QString& p : parts) {
        storage = storage.openStorage(p.toStdU16String());
    }
    return storage.readStream(last.toStdU16String());
}

/// Lends a built file to a lazy image, as the program lends an open file: counts what is read and can end early,
/// like a file cut short after it was opened.
class CountingSource : public cfb::Image::Source
{
public:
    CountingSource(const std::vector<std::uint8_t>& file, std::uint64_t& readBytes, std::uint64_t endsAt)
        : m_file(file), m_readBytes(readBytes), m_endsAt(endsAt)
    {
    }

    void read(std::uint64_t offset, std::uint8_t* into, std::size_t count) override
    {
        // Tested before the copy, so a refused read changes neither the target nor the count. With
        // an end at 100, reading 512 bytes from offset 0 throws.
        if (offset + count > m_endsAt) {
            throw cfb::FormatError("the file became shorter while it was read");
        }
        std::memcpy(into, m_file.data() + offset, count);
        m_readBytes += count;
    }

private:
    // Only references are kept: the file's bytes and the counter must outlive the image that owns
    // this source.
    const std::vector<std::uint8_t>& m_file;
    std::uint64_t& m_readBytes;
    // The first offset that can no longer be read.
    std::uint64_t m_endsAt;
};

// The image is told the full size even if endsAt is smaller, so it learns of the cut only when a
// read crosses it. The default sets no cut.
cfb::Image lazyImage(const std::vector<std::uint8_t>& file, std::uint64_t& readBytes, std::uint64_t endsAt = UINT64_MAX)
{
    return cfb::Image(file.size(), std::make_unique<CountingSource>(file, readBytes, endsAt));
}

// Returns the error's text, or "(no error)", which matches no text the tests look for, so an
// action that wrongly succeeds fails the comparison. Exceptions other than FormatError pass
// through.
QString failure(const std::function<void()>& action)
{
    try {
        action();
    } catch (const cfb::FormatError& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("(no error)");
}

} // namespace

class TestCompoundFile : public QObject
{
    Q_OBJECT

private slots:
    void readsEveryStream_data();
    void readsEveryStream();
    void enumeratesInTreeOrder_data();
    void enumeratesInTreeOrder();
    void version3IgnoresHighSizeBits();
    void unallocatedSiblingEndsBranch();
    void signature_data();
    void signature();
    void malformedOnOpen_data();
    void malformedOnOpen();
    void malformedStream_data();
    void malformedStream();
    void deeplyNestedStorages();
    void opensByName_data();
    void opensByName();
    void lazyReadsOnlyWhatIsOpened();
    void lazyFileCutShort_data();
    void lazyFileCutShort();
};

void TestCompoundFile::readsEveryStream_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<unsigned>("minFatSectors");
    QTest::addColumn<bool>("lazy");
    // The same five layouts are read twice, once from bytes handed over whole and once through
    // CountingSource.
    for (const bool lazy : {false, true}) {
        const char* how = lazy ? ", read lazily" : "";
        QTest::addRow("v3%s", how) << 3 << 0u << lazy;
        QTest::addRow("v4%s", how) << 4 << 0u << lazy;
        // The header has room for 109 FAT sectors. A 512-byte DIFAT sector holds 128 numbers, the
        // last of them the link to the next one, so it adds 127. Thus 120 needs one such sector
        // and 240 needs two, since 109 + 127 = 236.
        QTest::addRow("v3 with one DIFAT sector%s", how) << 3 << 120u << lazy;
        QTest::addRow("v3 with two DIFAT sectors%s", how) << 3 << 240u << lazy;
        QTest::addRow("v4 with a DIFAT sector%s", how) << 4 << 110u << lazy;
    }
}

void TestCompoundFile::readsEveryStream()
{
    QFETCH(int, version);
    QFETCH(unsigned, minFatSectors);
    QFETCH(bool, lazy);
    const Written file = sample({.version = version, .minFatSectors = minFatSectors}).build();
    // Makes sure that the built file has the DIFAT sectors its row is named for; otherwise the row
    // would pass without testing them.
    QCOMPARE(file.layout.difatSectors.size(), minFatSectors > 109 ? (minFatSectors > 236 ? 2u : 1u) : 0u);
    // lazyImage needs a counter, but this test does not look at it.
    std::uint64_t readBytes = 0;
    const cfb::Storage root =
        lazy ? cfb::Storage::openRoot(lazyImage(file.bytes, readBytes)) : cfb::Storage::openRoot(file.bytes);

    // Shorter names come first: Big with 3 letters, Empty and Small with 5, Folder with 6. The
    // indexes into stats below rely on this order.
    QCOMPARE(names(root), QStringList({"Big", "Empty", "Small", "Folder"}));
    const std::vector<cfb::ElementStat> stats = root.enumElements();
    QCOMPARE(stats[0].size, 5000u);
    QCOMPARE(stats[2].size, 100u);
    QCOMPARE(stats[2].type, cfb::ElementType::Stream);
    QCOMPARE(stats[3].type, cfb::ElementType::Storage);

    QCOMPARE(content(root, "Small"), bytes(100, 's'));
    QCOMPARE(content(root, "Big"), bytes(5000, 'b'));
    QCOMPARE(content(root, "Empty"), std::vector<std::uint8_t>());
    QCOMPARE(content(root, "Folder/Under"), bytes(4095, 'u'));
    QCOMPARE(content(root, "Folder/Deep/At"), bytes(4096, 'a'));
}

void TestCompoundFile::enumeratesInTreeOrder_data()
{
    QTest::addColumn<bool>("sorted");
    // In the sorted row x_1E precedes X_1f, because X_1E is less than X_1F once upper-cased;
    // comparing the raw characters would turn them round.
    QTest::addColumn<QStringList>("expected");
    // The format's order: shorter names first, then by upper-cased name.
    QTest::addRow("sorted tree") << true << QStringList{"a", "B", "c", "AA", "x_1E", "X_1f"};
    // The reader follows the stored tree and never sorts by itself.
    QTest::addRow("tree in given order") << false << QStringList{"X_1f", "c", "AA", "B", "x_1E", "a"};
}

void TestCompoundFile::enumeratesInTreeOrder()
{
    QFETCH(bool, sorted);
    QFETCH(QStringList, expected);
    CfbBuilder builder({.sortChildren = sorted});
    // The same order as the second row expects, so there the names must come back just as they
    // were added.
    for (const char* name : {"X_1f", "c", "AA", "B", "x_1E", "a"}) {
        builder.add(Element::stream(name, bytes(1)));
    }
    QCOMPARE(names(cfb::Storage::openRoot(builder.build().bytes)), expected);
}

void TestCompoundFile::version3IgnoresHighSizeBits()
{
    // Older writers left the upper half of a version 3 stream size uninitialised.
    Written file = sample({.version = 3}).build();
    // The lower half still says 5000; only the upper four bytes of the size change.
    putU32(file.bytes, file.layout.entryOffset("Big") + kEntrySize + 4, 0xDEADBEEF);
    QCOMPARE(content(cfb::Storage::openRoot(file.bytes), "Big"), bytes(5000, 'b'));

    Written v4 = sample({.version = 4}).build();
    // In version 4 all 64 bits count: 1 in the upper half gives 4294967296 + 5000 = 4294972296
    // bytes.
    putU32(v4.bytes, v4.layout.entryOffset("Big") + kEntrySize + 4, 1);
    // Opening must still succeed, since the size of a stream is judged only when it is read.
    const cfb::Storage root = cfb::Storage::openRoot(v4.bytes);
    QVERIFY(failure([&] { root.readStream(u"Big"); }).contains("declares 4294972296 bytes"));
}

void TestCompoundFile::unallocatedSiblingEndsBranch()
{
    // A real message file points a sibling at an unallocated directory entry; that branch is empty.
    Written file = sample({.version = 4}).build(); // 32 entries per sector: the last ones are unallocated
    // Entries are numbered from 0, so their count is the first unused number: the root and the
    // seven elements of the sample make 8, still inside the sector's 32.
    const std::uint32_t unused = static_cast<std::uint32_t>(file.layout.entryIds.size());
    putU32(file.bytes, file.layout.entryOffset("Folder") + kEntryLeft, unused);
    // The same list as for the untouched sample: the link adds no element and raises no error.
    QCOMPARE(names(cfb::Storage::openRoot(file.bytes)), QStringList({"Big", "Empty", "Small", "Folder"}));
}

void TestCompoundFile::signature_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<bool>("expected");
    const std::vector<std::uint8_t> valid = sample({}).build().bytes;
    const QByteArray image(reinterpret_cast<const char*>(valid.data()), static_cast<qsizetype>(valid.size()));
    QTest::addRow("compound file") << image << true;
    // A whole header of 512 bytes is enough for the check, even with no sectors behind it; the
    // next row is one byte short.
    QTest::addRow("header only") << image.left(512) << true;
    QTest::addRow("shorter than a header") << image.left(511) << false;
    QTest::addRow("empty") << QByteArray() << false;
    // 20 bytes repeated 40 times make 800, longer than a header, so the content has to be refused
    // and not the length.
    QTest::addRow("plain text") << QByteArray("From: Ann\r\nTo: Bob\r\n").repeated(40) << false;
    // Byte 7 is the last of the eight signature bytes. The change is made on a copy.
    QTest::addRow("last signature byte wrong") << QByteArray(image).replace(7, 1, "\xE0") << false;
}

void TestCompoundFile::signature()
{
    QFETCH(QByteArray, image);
    QFETCH(bool, expected);
    QCOMPARE(cfb::Storage::isCompoundFile(cfb::Image(std::vector<std::uint8_t>(image.begin(), image.end()))), expected);
}

using Patch = std::function<void(std::vector<std::uint8_t>&, const Layout&)>;
// The data table stores its cells by registered type, so a column of Patch needs this.
Q_DECLARE_METATYPE(Patch)

void TestCompoundFile::malformedOnOpen_data()
{
    QTest::addColumn<unsigned>("minFatSectors");
    QTest::addColumn<Patch>("patch");
    QTest::addColumn<QString>("error");

    // clang-format off
    QTest::addRow("version 5") << 0u << Patch([](auto& f, auto&) { putU16(f, kMajorVersion, 5); })
        << "Malformed header (version 5 with sector shift 9)";
    // Shift 12 means sectors of 4096 bytes, which belong to version 4; version 3 goes with shift
    // 9, 512 bytes.
    QTest::addRow("version 3 with 4096-byte sectors") << 0u << Patch([](auto& f, auto&) { putU16(f, kSectorShift, 12); })
        << "Malformed header (version 3 with sector shift 12)";
    // 0xFEFF, 65279 in decimal, is the valid mark 0xFFFE with its bytes swapped.
    QTest::addRow("byte order") << 0u << Patch([](auto& f, auto&) { putU16(f, kByteOrder, 0xFEFF); })
        << "Malformed header (byte order mark 65279)";
    // The format allows only shift 6, mini sectors of 64 bytes; 7 would mean 128.
    QTest::addRow("mini sector shift") << 0u << Patch([](auto& f, auto&) { putU16(f, kMiniSectorShift, 7); })
        << "Malformed header (mini sector shift 7)";
    QTest::addRow("mini stream cutoff") << 0u << Patch([](auto& f, auto&) { putU32(f, kMiniStreamCutoff, 8192); })
        << "Malformed header (mini stream cutoff 8192)";
    QTest::addRow("more FAT sectors than the file") << 0u << Patch([](auto& f, auto&) { putU32(f, kFatSectorCount, 1000); })
        << "Malformed header (1000 FAT sectors, but the file has only";
    // Overwrites the first number in the header's list, hence FAT sector 0 in the message.
    QTest::addRow("FAT sector out of range") << 0u << Patch([](auto& f, auto&) { putU32(f, kHeaderDifat, 99999); })
        << "Malformed DIFAT (FAT sector 0 is sector 99999";
    // With the chain cut off at the header, only the 109 FAT sectors listed there can be found out
    // of 120.
    QTest::addRow("DIFAT chain missing") << 120u << Patch([](auto& f, auto&) { putU32(f, kFirstDifatSector, kEndOfChain); })
        << "Malformed DIFAT (chain ends at sector 4294967294 with 109 of 120 FAT sectors found)";
    // The header lists FAT sectors 0 to 108, so the first number in the first DIFAT sector is FAT
    // sector 109.
    QTest::addRow("DIFAT entry out of range") << 120u << Patch([](auto& f, const Layout& l) {
        putU32(f, l.sectorOffset(l.difatSectors[0]), 99999); })
        << "Malformed DIFAT (FAT sector 109 is sector 99999";
    // The last four bytes of a 512-byte DIFAT sector, at 508, link to the next one. Here the first
    // sector links to itself.
    QTest::addRow("DIFAT chain loop") << 240u << Patch([](auto& f, const Layout& l) {
        putU32(f, l.sectorOffset(l.difatSectors[0]) + 508, l.difatSectors[0]); })
        << "Malformed DIFAT (sector 240 pointed to twice)";
    QTest::addRow("directory start out of range") << 0u << Patch([](auto& f, auto&) { putU32(f, kFirstDirectorySector, 99999); })
        << "Malformed directory chain (sector 99999 out of range";
    // The last directory sector leads back to the first, so the chain has no end.
    QTest::addRow("directory chain loop") << 0u << Patch([](auto& f, const Layout& l) {
        putU32(f, l.fatEntryOffset(l.directorySectors.back()), l.directorySectors.front()); })
        << "Malformed directory chain (chain from sector";
    // Type 1 is an ordinary storage; the root entry must have type 5.
    QTest::addRow("entry 0 not the root") << 0u << Patch([](auto& f, const Layout& l) { f[l.entryOffset("") + kEntryType] = 1; })
        << "Malformed directory (entry 0 is not the root storage)";
    QTest::addRow("child beyond the directory") << 0u << Patch([](auto& f, const Layout& l) {
        putU32(f, l.entryOffset("") + kEntryChild, 5000); })
        << "Malformed directory (entry 0 points to entry 5000, but there are only";
    // Small becomes its own left sibling, the shortest possible loop.
    QTest::addRow("sibling loop") << 0u << Patch([](auto& f, const Layout& l) {
        putU32(f, l.entryOffset("Small") + kEntryLeft, l.entryIds.at("Small")); })
        << "Malformed directory (loop in tree: entry";
    // Here the loop runs through child links, from Folder to Deep and back to Folder, so a check
    // within a single storage's siblings would not find it.
    QTest::addRow("storage child back to an ancestor") << 0u << Patch([](auto& f, const Layout& l) {
        putU32(f, l.entryOffset("Folder/Deep") + kEntryChild, l.entryIds.at("Folder")); })
        << "Malformed directory (loop in tree: entry";
    // The name field ends at offset 64, so 66 bytes is one UTF-16 unit too many.
    QTest::addRow("name length too long") << 0u << Patch([](auto& f, const Layout& l) {
        putU16(f, l.entryOffset("Small") + kEntryNameLength, 66); })
        << "has a name length of 66 bytes";
    QTest::addRow("mini stream larger than the file") << 0u << Patch([](auto& f, const Layout& l) {
        putU32(f, l.entryOffset("") + kEntrySize, 0x7FFFFFFF); })
        << "Malformed mini stream (declares 2147483647 bytes";
    // Unlike the size in the row before, this one is 600 bytes below the file's own, so comparing
    // it with the file size does not reveal it; the chain has to be followed.
    QTest::addRow("mini stream longer than its chain") << 0u << Patch([](auto& f, const Layout& l) {
        putU32(f, l.entryOffset("") + kEntrySize, static_cast<std::uint32_t>(f.size() - 600)); })
        << "Malformed mini stream (chain from sector";
    // Leaves only 100 bytes of the last directory sector.
    QTest::addRow("file cut inside the directory") << 0u << Patch([](auto& f, const Layout& l) {
        f.resize(l.sectorOffset(l.directorySectors.back()) + 100); })
        << "lies beyond the end of the file";
    // clang-format on
}

void TestCompoundFile::malformedOnOpen()
{
    QFETCH(unsigned, minFatSectors);
    QFETCH(Patch, patch);
    QFETCH(QString, error);
    Written file = sample({.minFatSectors = minFatSectors}).build();
    patch(file.bytes, file.layout);
    const QString message = failure([&] { cfb::Storage::openRoot(file.bytes); });
    // Some expected texts come from the middle of a message, after an entry number for instance,
    // so a match anywhere counts.
    QVERIFY2(message.startsWith(error) || message.contains(error), qPrintable(message));
}

void TestCompoundFile::malformedStream_data()
{
    QTest::addColumn<QString>("stream");
    QTest::addColumn<Patch>("patch");
    QTest::addColumn<QString>("error");

    // clang-format off
    QTest::addRow("size beyond its FAT chain") << "Big" << Patch([](auto& f, const Layout& l) {
        putU32(f, l.entryOffset("Big") + kEntrySize, 6000); })
        << "Malformed FAT (chain from sector";
    // Leads the second sector back to the first. Taking start + 1 as the second relies on the
    // builder laying out a stream in consecutive sectors.
    QTest::addRow("FAT chain loop") << "Big" << Patch([](auto& f, const Layout& l) {
        const std::uint32_t start = l.startSectors.at("Big");
        putU32(f, l.fatEntryOffset(start + 1), start); })
        << "comes back to sector";
    QTest::addRow("FAT chain out of range") << "Big" << Patch([](auto& f, const Layout& l) {
        putU32(f, l.fatEntryOffset(l.startSectors.at("Big")), 77777); })
        << "Malformed FAT (sector 77777 out of range";
    // 0xFFFFFFFF marks a free sector, so the chain ends before the first of the 10 sectors that
    // 5000 bytes need.
    QTest::addRow("stream starts at a free sector") << "Big" << Patch([](auto& f, const Layout& l) {
        putU32(f, l.entryOffset("Big") + kEntryStart, 0xFFFFFFFF); })
        << "ends after 0 of 10 sectors";
    // 100 bytes take two mini sectors of 64 bytes, 200 would take four.
    QTest::addRow("size beyond its mini chain") << "Small" << Patch([](auto& f, const Layout& l) {
        putU32(f, l.entryOffset("Small") + kEntrySize, 200); })
        << "Malformed mini FAT (chain from sector";
    QTest::addRow("mini chain loop") << "Small" << Patch([](auto& f, const Layout& l) {
        const std::uint32_t start = l.startSectors.at("Small");
        putU32(f, l.miniFatEntryOffset(start), start); })
        << "comes back to sector";
    QTest::addRow("mini sector beyond the mini stream") << "Small" << Patch([](auto& f, const Layout& l) {
        putU32(f, l.miniFatEntryOffset(l.startSectors.at("Small")), 5000); })
        << "Malformed mini FAT (sector 5000 out of range";
    QTest::addRow("stream larger than the file") << "Big" << Patch([](auto& f, const Layout& l) {
        putU32(f, l.entryOffset("Big") + kEntrySize, 0x7FFFFFFF); })
        << "declares 2147483647 bytes in a file of";
    // Relies on the builder putting At last in the file. Its 4096 bytes fill eight sectors
    // exactly, so the 100 bytes cut off are data, not padding.
    QTest::addRow("file cut inside the stream") << "Folder/Deep/At" << Patch([](auto& f, auto&) { f.resize(f.size() - 100); })
        << "lies beyond the end of the file";
    // clang-format on
}

void TestCompoundFile::malformedStream()
{
    // A damaged stream fails when it is read; the rest of the file stays readable.
    QFETCH(QString, stream);
    QFETCH(Patch, patch);
    QFETCH(QString, error);
    Written file = sample({}).build();
    patch(file.bytes, file.layout);
    // Outside failure() on purpose: the damage must not stop the root from opening, and an
    // exception here fails the test.
    const cfb::Storage root = cfb::Storage::openRoot(file.bytes);
    const QString message = failure([&] { content(root, stream); });
    QVERIFY2(message.contains(error), qPrintable(message));
    // Under shares the mini stream with Small, so it also shows that a broken mini chain harms no
    // neighbour.
    QCOMPARE(content(root, "Folder/Under"), bytes(4095, 'u'));
}

void TestCompoundFile::deeplyNestedStorages()
{
    // Both walks over the directory use explicit stacks: depth costs memory, never the call stack.
    constexpr int depth = 3000;
    Element inner = Element::stream("Leaf", utf8Bytes("bottom"));
    // Builds from the inside out: each round makes the result so far the only child of a new
    // storage S.
    for (int i = 0; i < depth; ++i) {
        inner = Element::storage("S", {std::move(inner)});
    }
    const Written file = CfbBuilder({.version = 4}).add(std::move(inner)).build();
    cfb::Storage storage = cfb::Storage::openRoot(file.bytes);
    for (int i = 0; i < depth; ++i) {
        storage = storage.openStorage(u"S");
    }
    QCOMPARE(storage.readStream(u"Leaf"), utf8Bytes("bottom"));
}

void TestCompoundFile::opensByName_data()
{
    // Small storages are searched in order, large ones through an index; both must agree.
    QTest::addColumn<int>("children");
    QTest::addColumn<bool>("sorted");
    QTest::addRow("few children") << 5 << true;
    QTest::addRow("many children") << 300 << true;
    // A tree out of the format's order still finds every name (the index sorts it then).
    QTest::addRow("many children, tree in given order") << 300 << false;
}

void TestCompoundFile::opensByName()
{
    QFETCH(int, children);
    QFETCH(bool, sorted);
    CfbBuilder builder({.sortChildren = sorted});
    // Two elements per round and the twins below: 5 rounds give the root 12 children, 300 give it
    // 602.
    for (int i = 0; i < children; ++i) {
        const std::string n = std::to_string(i);
        builder.add(Element::stream("s" + n, utf8Bytes(n)));
        builder.add(Element::storage("d" + n, {Element::stream("in", utf8Bytes("d" + n))}));
    }
    // The same name for a stream and a storage: each open finds its own kind.
    builder.add(Element::stream("twin", utf8Bytes("stream")));
    builder.add(Element::storage("twin", {Element::stream("in", utf8Bytes("storage"))}));
    const cfb::Storage root = cfb::Storage::openRoot(builder.build().bytes);
    for (int i = 0; i < children; ++i) {
        const std::string n = std::to_string(i);
        // Each content repeats its element's own number, so a lookup that lands on a neighbour is
        // noticed.
        QCOMPARE(root.readStream(utf16("s" + n)), utf8Bytes(n));
        QCOMPARE(root.openStorage(utf16("d" + n)).readStream(u"in"), utf8Bytes("d" + n));
    }
    QCOMPARE(root.readStream(u"twin"), utf8Bytes("stream"));
    QCOMPARE(root.openStorage(u"twin").readStream(u"in"), utf8Bytes("storage"));
    // s0 exists, but as a stream, so opening it as a storage must report a missing name.
    QVERIFY(failure([&] { root.openStorage(u"s0"); }).startsWith("No storage named \"s0\""));
    // Upper case matters in lookup, although the format's order ignores it: S0 must not find s0.
    QVERIFY(failure([&] { root.readStream(u"S0"); }).startsWith("No stream named \"S0\""));
}

void TestCompoundFile::lazyReadsOnlyWhatIsOpened()
{
    // A message's properties beside a large attachment: opening the file and reading the small streams must
    // not read the attachment's sectors.
    CfbBuilder builder;
    builder.add(Element::stream("Small", bytes(100, 's')))
        .add(Element::stream("Body", bytes(6000, 'b')))
        .add(Element::storage("Attachment", {Element::stream("Data", bytes(2'000'000, 'a'))}));
    const Written file = builder.build();
    std::uint64_t readBytes = 0;
    const cfb::Storage root = cfb::Storage::openRoot(lazyImage(file.bytes, readBytes));
    QCOMPARE(root.readStream(u"Small"), bytes(100, 's'));
    QCOMPARE(root.readStream(u"Body"), bytes(6000, 'b'));
    // The file has a little over 2,000,000 bytes, so everything read so far must stay near or
    // below 200,000.
    QVERIFY2(readBytes < file.bytes.size() / 10, qPrintable(QString::number(readBytes)));
    QCOMPARE(root.openStorage(u"Attachment").readStream(u"Data"), bytes(2'000'000, 'a'));
    // The attachment is read last because it raises the same counter. This lower bound also proves
    // that the counter works, without which the check above would mean nothing.
    QVERIFY(readBytes >= 2'000'000);
}

void TestCompoundFile::lazyFileCutShort_data()
{
    QTest::addColumn<bool>("cutInStream"); // else in the header's own block
    QTest::addRow("cut before the header is read") << false;
    QTest::addRow("cut inside a stream read later") << true;
}

void TestCompoundFile::lazyFileCutShort()
{
    QFETCH(bool, cutInStream);
    CfbBuilder builder;
    builder.add(Element::stream("Small", bytes(100, 's'))).add(Element::stream("Big", bytes(300'000, 'b')));
    const Written file = builder.build();
    std::uint64_t readBytes = 0;
    // An end at 100 falls inside the 512-byte header, so opening already fails. The other end
    // drops the last 100,000 bytes; all but Big is far smaller than that, so part of Big is lost.
    const std::uint64_t endsAt = cutInStream ? file.bytes.size() - 100'000 : 100;
    const QString error = failure([&] {
        const cfb::Storage root = cfb::Storage::openRoot(lazyImage(file.bytes, readBytes, endsAt));
        // A failed comparison returns from the lambda only; failure() then gives "(no error)" and
        // the last comparison fails as well.
        QCOMPARE(root.readStream(u"Small"), bytes(100, 's'));
        root.readStream(u"Big");
    });
    // The source's own message must arrive unchanged in both rows, whichever step met the cut.
    QCOMPARE(error, QStringLiteral("the file became shorter while it was read"));
}

// Everything here works on memory, so the tests run without an application object.
QTEST_APPLESS_MAIN(TestCompoundFile)
#include "TestCompoundFile.moc"
