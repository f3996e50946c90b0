// pst-dump: what the archive reader gives, for the benchmark and for comparing with other readers by hand.
//   pst-dump ARCHIVE...             every address once (letter case does not count), first spelling, in order
//   pst-dump --with-source ARCHIVE  ARCHIVE//Folder/#N, a TAB and each new address
//   pst-dump --pieces ARCHIVE       every piece: message, source, structured (0/1), display name, text
//   pst-dump --counts ARCHIVE       messages per folder: folder path, a TAB and the count
// Problems and whole-file errors go to standard error; the exit status is 1 when there was any.
#include "extract/ThoroughHarvest.h"
#include "reading/pst/PstFile.h"

#include <QSet>
#include <QString>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

/// Harvests on a thread of its own while the archive is read, as the command line harvests on all cores; a short
/// queue keeps memory bounded.
class Harvester
{
public:
    explicit Harvester(std::function<void(pst::ArchiveMessage&)> harvest)
        : m_harvest(std::move(harvest)), m_thread([this] { run(); })
    {
    }

    ~Harvester()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    void push(pst::ArchiveMessage&& message)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_queue.size() < 64; });
        m_queue.push_back(std::move(message));
        m_changed.notify_all();
    }

private:
    void run()
    {
        for (;;) {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_done || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            pst::ArchiveMessage message = std::move(m_queue.front());
            m_queue.pop_front();
            m_changed.notify_all();
            lock.unlock();
            m_harvest(message);
        }
    }

    std::function<void(pst::ArchiveMessage&)> m_harvest;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<pst::ArchiveMessage> m_queue;
    bool m_done = false;
    std::thread m_thread;
};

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
        const auto harvest = [&](pst::ArchiveMessage& message) {
            for (const auto& piece : message.pieces) {
                if (mode == "--pieces") {
                    std::cout << message.name << '\t' << piece.source << '\t' << piece.structured << '\t'
                              << oneLine(piece.name) << '\t' << oneLine(piece.text) << '\n';
                    continue;
                }
                const QString text = QString::fromStdString(piece.text);
                for (const auto& address : extract::addressesInPiece(text, piece.structured)) {
                    const QString key = extract::thoroughAddressKey(address);
                    if (seen.contains(key))
                        continue;
                    seen.insert(key);
                    if (mode == "--with-source")
                        std::cout << archive << "//" << message.name << '\t';
                    std::cout << address.toStdString() << '\n';
                }
            }
        };
        std::optional<Harvester> harvester;
        if (mode != "--counts")
            harvester.emplace(harvest);
        const auto onMessage = [&](pst::ArchiveMessage&& message) {
            if (harvester) {
                harvester->push(std::move(message));
                return;
            }
            const auto folder = message.name.substr(0, message.name.rfind('#'));
            if (counts[folder]++ == 0)
                folderOrder.push_back(folder);
        };
        const auto onProblem = [&](const std::string& problem) {
            std::cerr << archive << "//" << problem << '\n';
            status = 1;
        };
        const std::string error = pst::readArchive(archive, onMessage, onProblem);
        harvester.reset(); // every message harvested before the next archive's
        if (!error.empty()) {
            std::cerr << archive << ": " << error << '\n';
            status = 1;
        }
        for (const auto& folder : folderOrder)
            std::cout << folder << '\t' << counts[folder] << '\n';
    }
    return status;
}
