/*
 * Answers dialog calls from queues that a test fills beforehand and appends each call to one
 * shared list. Every method records first and then takes the front of its queue, so a call is on
 * record even when nothing was scripted. An empty path queue acts as a cancelled chooser.
 */
#include "tests/support/FakeDialogs.h"

#include <QTest>

namespace testing {

QStringList FakeDialogs::messages() const
{
    QStringList texts;
    for (const Shown& s : shown) {
        if (s.kind == Shown::Kind::Message)
            texts.append(s.text);
    }
    return texts;
}

void FakeDialogs::clear()
{
    shown.clear();
    answers.clear();
    inputs.clear();
    openSelections.clear();
    savePaths.clear();
    folders.clear();
}

platform::Answer FakeDialogs::show(const platform::MessageRequest& request)
{
    shown.append({Shown::Kind::Message, request.text, request.title, request.icon, request.buttons, {}});
    // An Ok box leaves the queue alone, so tests script answers for questions only.
    if (request.buttons == platform::Buttons::Ok)
        return platform::Answer::Ok;
    if (answers.isEmpty()) {
        // qFail marks the test as failed but does not leave this function, so an answer must still
        // be returned.
        QTest::qFail(qPrintable(QStringLiteral("unscripted question: ") + request.text), __FILE__, __LINE__);
        return platform::Answer::No;
    }
    return answers.dequeue();
}

QString FakeDialogs::ask(const QString& prompt, const QString& title)
{
    shown.append({Shown::Kind::Input, prompt, title, platform::Icon::None, platform::Buttons::Ok, {}});
    return inputs.isEmpty() ? QString() : inputs.dequeue();
}

QStringList FakeDialogs::openFiles(const platform::FileRequest& request)
{
    shown.append({Shown::Kind::OpenFiles, {}, request.title, platform::Icon::None, platform::Buttons::Ok, request});
    return openSelections.isEmpty() ? QStringList() : openSelections.dequeue();
}

QString FakeDialogs::saveFile(const platform::FileRequest& request)
{
    shown.append({Shown::Kind::SaveFile, {}, request.title, platform::Icon::None, platform::Buttons::Ok, request});
    // The filter is reported even when the returned path is empty; value(0) gives an empty string
    // if no filters were offered.
    if (request.chosenFilter)
        *request.chosenFilter = !saveFilters.isEmpty() ? saveFilters.dequeue() : request.nameFilters.value(0);
    return savePaths.isEmpty() ? QString() : savePaths.dequeue();
}

QString FakeDialogs::chooseFolder(const QString& title)
{
    shown.append({Shown::Kind::ChooseFolder, {}, title, platform::Icon::None, platform::Buttons::Ok, {}});
    return folders.isEmpty() ? QString() : folders.dequeue();
}

} // namespace testing
