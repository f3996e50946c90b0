#pragma once

#include <QString>

namespace platform {
class Settings;
}

namespace results {

/// The user's spreadsheet program, which shows a workbook handed to it as a new, untitled and unsaved one.
class Spreadsheet
{
public:
    /// The setting that may name the program (a command on the search path or a full path).
    static const QString ProgramSetting;

    explicit Spreadsheet(const platform::Settings& settings);

    /// The full path of the program to start: the one the setting names, else `soffice` on the search path;
    /// empty when there is none.
    QString find() const;

    /// Starts the program without waiting for it, showing the workbook as a new document made from it, so
    /// nothing is ever saved over the file. Throws platform::Failure when the program cannot be started.
    static void openAsNewWorkbook(const QString& program, const QString& workbook);

private:
    const platform::Settings& m_settings;
};

} // namespace results
