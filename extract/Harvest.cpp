#include "extract/Harvest.h"

#include "extract/SeenAddresses.h"

#include <QRegularExpression>
#include <array>

namespace extract {

const QString AddressPattern = QStringLiteral(
    R"(^([a-zA-Z0-9_\-])([a-zA-Z0-9_\-\.]*)@(\[((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])\.){3}|((([a-zA-Z0-9\-]+)\.)+))([a-zA-Z]{2,}|(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])\])$)");

namespace {

constexpr std::array<char16_t, 29> BlankedCharacters = {u',', u'!', u'"', u'#', u'$', u'%', u'&', u'\'', u'(', u')',
                                                        u'*', u'/', u':', u';', u'<', u'=', u'>', u'?',  u'[', u'\\',
                                                        u']', u'^', u'`', u'{', u'|', u'}', u'~', u'\n', u'\r'};

constexpr std::array<bool, 128> blankTable()
{
    std::array<bool, 128> table{};
    for (char16_t c : BlankedCharacters)
        table[c] = true;
    return table;
}

constexpr std::array<bool, 128> IsBlanked = blankTable();

/// SplitCandidates(BlankPunctuation(text)) in one pass without copying the text: a blanked character is a
/// separator like space and TAB (CR and LF are blanked too). Calls take(word) for each candidate.
template <typename Take> void forEachCandidate(const QString& text, Take take)
{
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    qsizetype start = 0;
    bool at = false;
    bool dot = false;
    for (qsizetype i = 0; i <= n; ++i) {
        const char16_t c = i < n ? units[i] : u' ';
        if (c < 128 && (IsBlanked[c] || c == u' ' || c == u'\t')) {
            if (at && dot)
                take(QString(text.constData() + start, i - start));
            start = i + 1;
            at = false;
            dot = false;
        } else if (c == u'@') {
            at = true;
        } else if (c == u'.') {
            dot = true;
        }
    }
}

const QRegularExpression& addressMatcher()
{
    // One compiled matcher per thread: the command line validates on several threads at once.
    thread_local const QRegularExpression matcher(AddressPattern);
    return matcher;
}

} // namespace

QString BlankPunctuation(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        if (c.unicode() < 128 && IsBlanked[c.unicode()])
            c = QLatin1Char(' ');
    }
    return result;
}

QStringList SplitCandidates(const QString& text)
{
    // The separators are CR LF, TAB, CR and space. A LF counts only right after a CR; the empty words that
    // splitting piece by piece would give never hold "@", so one pass finds the same candidates.
    QStringList candidates;
    const qsizetype n = text.size();
    qsizetype start = 0;
    auto take = [&](qsizetype end) {
        if (end > start) {
            const QStringView word = QStringView(text).mid(start, end - start);
            if (word.contains(QLatin1Char('@')) && word.contains(QLatin1Char('.')))
                candidates.append(word.toString());
        }
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        const bool separator =
            c == u' ' || c == u'\t' || c == u'\r' || (c == u'\n' && i > 0 && text.at(i - 1) == u'\r');
        if (separator) {
            take(i);
            start = i + 1;
        }
    }
    take(n);
    return candidates;
}

bool IsValidEmail(const QString& word)
{
    // The engine's "$" also matches before a final line feed; ECMAScript's does not, so the match must reach
    // the end of the word.
    const QRegularExpressionMatch match = addressMatcher().match(word);
    return match.hasMatch() && match.capturedEnd(0) == word.size();
}

std::optional<QString> addressFromCandidate(const QString& candidate)
{
    QString address = candidate;
    if (address.endsWith(QLatin1Char('.')))
        address.chop(1);
    if (!address.contains(QLatin1Char('@')) || !address.contains(QLatin1Char('.')) ||
        address.contains(QLatin1Char(' ')) || !IsValidEmail(address))
        return std::nullopt;
    return address;
}

QString addressKey(const QString& address)
{
    QString key = address;
    for (QChar& c : key) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return key;
}

QStringList validAddresses(const QString& text)
{
    QStringList addresses;
    forEachCandidate(text, [&](const QString& candidate) {
        if (std::optional<QString> address = addressFromCandidate(candidate))
            addresses.append(*std::move(address));
    });
    return addresses;
}

QStringList HarvestAddresses(const QString& text, SeenAddresses& seen, const std::function<void()>& yield)
{
    // The window's run keeps the word list made first: its seen set then lies apart from the words in memory,
    // and dropping the set at the run's end stays quick (the one scan of validAddresses spread them and made that
    // end, a stretch without events, half as long again).
    QStringList result;
    for (const QString& candidate : SplitCandidates(BlankPunctuation(text))) {
        if (yield)
            yield();
        const std::optional<QString> address = addressFromCandidate(candidate);
        if (address && seen.insert(addressKey(*address)))
            result.append(*address);
    }
    return result;
}

QStringList takeUnseen(const QStringList& addresses, SeenAddresses& seen)
{
    QStringList result;
    for (const QString& address : addresses) {
        if (seen.insert(addressKey(address)))
            result.append(address);
    }
    return result;
}

} // namespace extract
