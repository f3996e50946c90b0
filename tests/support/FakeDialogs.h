#pragma once

#include "platform/Dialogs.h"

#include <QList>
#include <QQueue>
#include <QStringList>

namespace testing {

/// Scripted dialogs: answers come from queues, every box and chooser is recorded. An unscripted question
/// fails the running test (QTest) and answers No / cancels.
class FakeDialogs : public platform::Dialogs
{
public:
    struct Shown
    {
        enum class Kind
        {
            Message,
            Input,
            OpenFiles,
            SaveFile,
            ChooseFolder
        };
        Kind kind = Kind::Message;
        QString text;  ///< message text or input prompt
        QString title; ///< box title or chooser title
        platform::Icon icon = platform::Icon::None;
        platform::Buttons buttons = platform::Buttons::Ok;
        platform::FileRequest file; ///< for the choosers
    };

    QList<Shown> shown;

    QQueue<platform::Answer> answers;   ///< for Yes/No questions
    QQueue<QString> inputs;             ///< for input boxes
    QQueue<QStringList> openSelections; ///< for openFiles
    QQueue<QString> savePaths;          ///< for saveFile
    QQueue<QString> saveFilters;        ///< the name filters "chosen" in saveFile; the first offered when empty
    QQueue<QString> folders;            ///< for chooseFolder

    /// The texts of the message boxes shown, in order.
    QStringList messages() const;
    void clear();

    QStringList openFiles(const platform::FileRequest& request) override;
    QString saveFile(const platform::FileRequest& request) override;
    QString chooseFolder(const QString& title) override;

protected:
    platform::Answer show(const platform::MessageRequest& request) override;
    QString ask(const QString& prompt, const QString& title) override;
};

} // namespace testing
