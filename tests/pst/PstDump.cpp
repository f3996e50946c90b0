// pst-dump: what the archive reader gives, for the benchmark and for comparing with other readers by hand.
//   pst-dump ARCHIVE...             every address once (letter case does not count), first spelling, in order
//   pst-dump --with-source ARCHIVE  ARCHIVE//Folder/#N, a TAB and each new address
//   pst-dump --pieces ARCHIVE       every piece: message, source, structured (0/1), display name, text
//   pst-dump --counts ARCHIVE       messages per folder: folder path, a TAB and the count
// Problems and whole-file errors go to standard error; the exit status is 1 when there was any.
#include "extract/Harvest.h"
#include "extract/pst/PstFile.h"

#include <QSet>
#include <QString>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

std::string oneLine(std::string text)
{
    for (char& c : text) {
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    std::string mode;
    std::vector<std::string> archives;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--", 0) == 0)
            mode = argument;
        else
            archives.push_back(argument);
    }
    if (archives.empty()) {
        std::cerr << "usage: pst-dump [--with-source|--pieces|--counts] ARCHIVE...\n";
        return 2;
    }
    int status = 0;
    QSet<QString> seen;
    for (const auto& archive : archives) {
        std::map<std::string, int> counts;
        std::vector<std::string> folderOrder;
        const auto onMessage = [&](pstfile::ArchiveMessage&& message) {
            if (mode == "--counts") {
                const auto folder = message.name.substr(0, message.name.rfind('#'));
                if (counts[folder]++ == 0)
                    folderOrder.push_back(folder);
                return;
            }
            for (const auto& piece : message.pieces) {
                if (mode == "--pieces") {
                    std::cout << message.name << '\t' << piece.source << '\t' << piece.structured << '\t'
                              << oneLine(piece.name) << '\t' << oneLine(piece.text) << '\n';
                    continue;
                }
                for (const auto& address : extract::ValidAddresses(QString::fromStdString(piece.text))) {
                    const QString key = extract::AddressKey(address);
                    if (seen.contains(key))
                        continue;
                    seen.insert(key);
                    if (mode == "--with-source")
                        std::cout << archive << "//" << message.name << '\t';
                    std::cout << address.toStdString() << '\n';
                }
            }
        };
        const auto onProblem = [&](const std::string& problem) {
            std::cerr << archive << "//" << problem << '\n';
            status = 1;
        };
        const std::string error = pstfile::ReadArchive(archive, onMessage, onProblem);
        if (!error.empty()) {
            std::cerr << archive << ": " << error << '\n';
            status = 1;
        }
        for (const auto& folder : folderOrder)
            std::cout << folder << '\t' << counts[folder] << '\n';
    }
    return status;
}
