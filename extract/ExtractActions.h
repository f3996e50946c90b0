#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

namespace platform {
class Dialogs;
class RowList;
} // namespace platform

namespace extract {

/// The window's "Start Extracting" handler: reads every listed message and fills the results list.
class ContactBook;

class ExtractActions : public QObject
{
    Q_OBJECT
public:
    /// What the handler needs of the window.
    class Window
    {
    public:
        virtual ~Window() = default;
        virtual platform::Dialogs& dialogs() = 0;
        virtual platform::RowList& fileRows() = 0;
        virtual platform::RowList& resultRows() = 0;
        /// The busy mark: the hourglass pointer over the whole window.
        virtual bool isBusy() const = 0;
        virtual void setBusy() = 0;
        virtual void setDefaultPointer() = 0;
        /// Lets the window's pending events run.
        virtual void yield() = 0;
        virtual void setProgressValue(int percent) = 0;
        virtual void setProgressText(const QString& text) = 0;
        /// The extraction options as check-box values: 0 clear, 1 set, 2 grey.
        virtual int showSourceOption() const = 0;
        virtual int removeDuplicatesOption() const = 0;
        virtual int readEveryPartOption() const = 0;
        /// With every part read: leave out robots, mailing lists and bounced addresses.
        virtual int leaveOutAutomatedOption() const = 0;
        /// Where the program's own files are (the names of robots and shared mailboxes: roles.txt).
        virtual QString programFolder() const = 0;
    };

    explicit ExtractActions(Window& window);
    ~ExtractActions() override;

    /// Ignored while the window shows the busy mark: another run or long operation is yielding, and a nested run
    /// would replace the results and seen addresses under it.
    void startExtracting();

    /// Stops a full-reading run that is going on and waits for its threads to end: the window is closing.
    void stopRun();

    /// The people of the last run when it read every part and ended; null after any other run.
    std::shared_ptr<const ContactBook> lastContacts() const
    {
        return m_contacts;
    }

    /// The most problems the end-of-run box names one by one.
    static constexpr int ProblemsNamed = 20;
    /// The text of the end-of-run box for the messages that could not be read.
    static QString problemsText(const QStringList& problems);

private:
    void readEveryPart();

    Window& m_window;
    bool m_running = false;
    std::atomic<bool> m_stop{false};
    std::shared_ptr<const ContactBook> m_contacts;
    class FullRun;
    FullRun* m_fullRun = nullptr;
};

} // namespace extract
