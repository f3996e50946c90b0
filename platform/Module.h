#pragma once

#include <QString>

namespace platform {

/// The folder the program's own loadable libraries live in: the build's module folder when the running
/// executable lies inside the build tree, else their install folder (`lib/ARCH/addrovex`) reached from the
/// executable's folder as from `bin/` (an installed or moved copy). Taken from the executable's real location only, so
/// neither the environment nor the current folder can point it elsewhere.
QString ModuleFolder();

/// One of the program's own libraries, loaded on first use (the mail readers, the workbook writer), so that a run
/// that needs none of them never pays for loading them and the libraries they bring.
class Module
{
public:
    /// Loads `fileName` from ModuleFolder() and calls its `entryName` function, which returns the library's table.
    /// Never throws: when it fails, table() is null and error() says why, naming the file.
    Module(const char* fileName, const char* entryName);
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    /// The table the library's entry function gave; null when the library could not be loaded.
    const void* table() const
    {
        return m_table;
    }
    /// Why the library could not be loaded ("cannot load PATH: reason"); empty once loaded.
    QString error() const
    {
        return m_error;
    }

private:
    const void* m_table = nullptr;
    QString m_error;
};

} // namespace platform
