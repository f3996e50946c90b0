/*
 * Wraps a reader so that a path it fails on is checked for being a folder and, if so, searched.
 * Both signs of failure, a reported problem and an exception, set the same flag, and the search
 * starts only after the first read has ended.
 */
#include "cli/FolderReading.h"

#include "inputs/FolderSearch.h"
#include "inputs/PathArguments.h"

#include <exception>

namespace cli {

extract::InputReader ReadingFoldersToo(extract::InputReader read, const QString& folderPatterns)
{
    return [read = std::move(read), folderPatterns](const QString& path, const extract::DeliverFindings& deliver) {
        // Only a path that could not be read as a mail file is looked at again.
        bool folder = false;
        try {
            read(path, [&](extract::MessageFindings&& findings) {
                // Findings that hold addresses are delivered even with a problem, and the file
                // system is asked only about failures.
                if (!findings.problem.isEmpty() && findings.found.empty() && inputs::isFolder(path)) {
                    folder = true;
                    // Stops the read without delivering the problem, since the folder's files take
                    // its place.
                    return false;
                }
                return deliver(std::move(findings));
            });
        } catch (const std::exception&) {
            if (!inputs::isFolder(path))
                throw;
            folder = true;
        }
        if (!folder)
            return;
        inputs::FolderSearch search;
        bool goOn = true;
        search.forEachTreeFile(path, folderPatterns, [&](const QString& file) {
            // The callback cannot end the search, so after deliver returns false the remaining
            // files pass by unread.
            if (goOn)
                extract::readInput(read, file, [&](extract::MessageFindings&& findings) {
                    return goOn = deliver(std::move(findings));
                });
        });
        for (const QString& left : search.leftOut()) {
            if (!goOn)
                return;
            goOn = deliver({path, {}, left});
        }
    };
}

} // namespace cli
