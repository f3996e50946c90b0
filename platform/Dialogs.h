#pragma once

#include <QString>
#include <QStringList>

namespace platform {

enum class Icon
{
    None,
    Information,
    Exclamation,
    Critical,
    Question
};

enum class Buttons
{
    Ok,
    YesNo
};

enum class Answer
{
    Ok,
    Yes,
    No
};

struct MessageRequest
{
    QString text;
    QString title; ///< never empty when it reaches show(): the application title stands in
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;
};

struct FileRequest
{
    QString title;
    QStringList nameFilters; ///< as Qt writes them: "MSG Files (*.msg)"
    bool multiple = false;
    QString* chosenFilter = nullptr; ///< when set, a save chooser puts the name filter the user chose here
};

/// The text of a box that names what a command could not take: the count (English digit grouping) and `one` or
/// `many` after it ("1 file could not be read:"), then at most `named` entries one per line, then "and N more".
QString ListingText(const QStringList& entries, const QString& one, const QString& many, int named);

/// Every box and chooser the program shows. The window gets the Qt implementation, tests a scripted one
/// that records what was shown.
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    /// The title of every box that has none of its own.
    void setAppTitle(const QString& title);
    QString appTitle() const;

    /// A box; an empty title means the application title.
    Answer
    message(const QString& text, Buttons buttons = Buttons::Ok, Icon icon = Icon::None, const QString& title = {});
    /// OK-only information box with the application title.
    void inform(const QString& text);
    /// Yes/No question with the application title; true for Yes.
    bool askYesNo(const QString& text, Icon icon = Icon::None);
    /// Input box with an empty default; empty on Cancel. An empty title means the application title.
    QString input(const QString& prompt, const QString& title = {});

    /// Full paths of the chosen files in the order the chooser returned them; empty when cancelled.
    virtual QStringList openFiles(const FileRequest& request) = 0;
    /// The chosen path, or empty when cancelled. The chooser itself never asks about overwriting.
    virtual QString saveFile(const FileRequest& request) = 0;
    /// The chosen folder, or empty when cancelled.
    virtual QString chooseFolder(const QString& title) = 0;

protected:
    virtual Answer show(const MessageRequest& request) = 0;
    virtual QString ask(const QString& prompt, const QString& title) = 0;

private:
    QString m_appTitle;
};

} // namespace platform
