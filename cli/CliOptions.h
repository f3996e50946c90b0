#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace cli {

/// What the command line asked for.
struct CliOptions
{
    bool withSource = false; ///< path, TAB, address instead of the address alone
    bool isolated = false;   ///< run the carried converter per message, as the window does
    bool thorough = false;   ///< read every part of a message that names people, not only the converter's text
    bool showField = false;  ///< add a TAB and the part each address came from
    bool quiet = false;      ///< no progress line
    bool nullEnded = false;  ///< --null: each printed row ends with a NUL instead of a line feed
    bool help = false;
    bool version = false;
    int shardIndex = 0; ///< --shard I/N: read only the inputs at positions p with p mod N = I
    int shardCount = 1;
    std::optional<QString> partialFile; ///< --partial: write this share's findings there instead of results
    bool resume = false;                ///< --resume: go on with the partial file a run left unfinished
    bool merge = false;                 ///< the PATHs are partial files to merge into one run's results
    std::optional<QString> outputFile;  ///< --output: the results as the window's aligned text file
    std::optional<QString> xlsxFile;    ///< --xlsx: the results as the window's spreadsheet workbook
    QStringList paths;                  ///< .msg files, folders and @LISTFILE arguments, in order
    bool contacts = false;              ///< --contacts: one record per person instead of addresses
    /// --format: with --contacts csv, vcard, json, mutt or plain (the default); without, json (the rows as JSON)
    std::optional<QString> contactFormat;
    QStringList personal;             ///< --personal: keep only the people these addresses wrote to
    std::optional<QDateTime> after;   ///< --after: only people last seen after this time (invalid: unreadable)
    std::optional<int> minMessages;   ///< --min-messages (0: not a count)
    unsigned leaveOut = 0;            ///< --only and --leave-out: extract::LeaveOut bits
    QString badSieve;                 ///< an --only or --leave-out value that names no kinds; empty when none
    QStringList me;                   ///< --me: the user's own addresses
    QStringList excludeFrom;          ///< --exclude-from: files of addresses and domains to leave out
    QStringList rolesFiles;           ///< --roles: more names of robots and shared mailboxes
    std::optional<int> maxRecipients; ///< --max-recipients (-1: not a count)
};

/// Whether the printed rows are JSON objects (--format json without --contacts).
bool PrintsJsonRows(const CliOptions& options);

/// One option of the command line. Options with a value take the next argument (or "--name=value").
struct CliOption
{
    QString name;      ///< without the leading dashes
    QString valueName; ///< empty for a flag
    QString help;
    std::function<void(CliOptions&, const QString& value)> apply;
    QChar shortName = {}; ///< the one-letter form ("-o FILE"), or none
};

/// The options addrovex-cli knows; more are added by appending to this list.
std::vector<CliOption>& Options();

/// Parses the arguments after the program name; the error text when they are not usable.
struct ParseResult
{
    CliOptions options;
    QString error;
};
ParseResult ParseArguments(const QStringList& arguments);

/// The usage text, with one line per option.
QString UsageText();

/// What a usage error prints: the reason on one line and where the help is.
QString UsageErrorText(const QString& error);

} // namespace cli
