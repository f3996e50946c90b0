#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

/// Has a private folder removed when SIGINT, SIGTERM or SIGHUP ends the program, so that an interrupted run
/// leaves none of its temporary files behind: the files in the folder open at `descriptor`, then the folder
/// `path` itself. A signal that is ignored (nohup) or handled by the caller keeps its disposition. Returns the
/// slot for ForgetOnSignal; -1 when the table is full or the path too long (the folder is then removed only the
/// ordinary way).
int RemoveOnSignal(int descriptor, const QByteArray& path);

/// Ends a registration of RemoveOnSignal, before the folder's descriptor is closed; -1 is ignored.
void ForgetOnSignal(int slot);

/// A private folder (mode 0700) below `base`, for files that must not outlive the run: removed with the files
/// in it when the object goes, and when SIGINT, SIGTERM or SIGHUP ends the program. It is known to the signal
/// handler before it exists, so no moment leaves it behind.
class ScratchFolder
{
public:
    explicit ScratchFolder(const QString& base);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    /// Empty when the folder could not be made; errorString() then says why.
    QString path() const;
    QString errorString() const;

private:
    int m_slot = -1;
    int m_descriptor = -1;
    QByteArray m_path;
    QString m_error;
};

} // namespace platform
