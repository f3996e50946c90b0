/*
 * Translates the program's dialog requests into Qt's modal boxes and choosers, and Qt's results
 * back into answers, text or paths. Each call builds its own dialog on the current parent, so the
 * parent is the only state kept between calls.
 */
#include "platform/qt/QtDialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace platform {

QtDialogs::QtDialogs(QWidget* parent) : m_parent(parent) {}

void QtDialogs::setParent(QWidget* parent)
{
    // Not owned; it is used by each later dialog, so it must be replaced before the window goes.
    // Null shows dialogs without a parent.
    m_parent = parent;
}

QString QtDialogs::displayText(const QString& text)
{
    QString shown = text;
    // CR LF goes first: were lone CRs replaced before it, "a\r\nb" would show two breaks instead
    // of one.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

Answer QtDialogs::show(const MessageRequest& request)
{
    QMessageBox box(m_parent);
    box.setWindowTitle(request.title);
    box.setText(displayText(request.text));
    // Keeps Qt from guessing rich text, so markup in a message shows as typed.
    box.setTextFormat(Qt::PlainText);
    switch (request.icon) {
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    if (request.buttons == Buttons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        // Closing the box without choosing also counts as No.
        return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return Answer::Ok;
}

QString QtDialogs::ask(const QString& prompt, const QString& title)
{
    bool ok = false;
    const QString text = QInputDialog::getText(m_parent, title, displayText(prompt), QLineEdit::Normal, QString(), &ok);
    // Cancelling and confirming an empty field both give empty text, so isEmpty() cannot tell them
    // apart.
    return ok ? text : QString();
}

QStringList QtDialogs::openFiles(const FileRequest& request)
{
    // Qt takes the filters as one string with ";;" between them.
    const QString filter = request.nameFilters.join(QLatin1String(";;"));
    if (request.multiple)
        return QFileDialog::getOpenFileNames(m_parent, request.title, QString(), filter);
    const QString one = QFileDialog::getOpenFileName(m_parent, request.title, QString(), filter);
    // A cancelled chooser gives an empty path; it becomes an empty list, as in the multiple case,
    // not a list holding one empty name.
    return one.isEmpty() ? QStringList() : QStringList{one};
}

QString QtDialogs::saveFile(const FileRequest& request)
{
    // The program asks its own overwrite question, with the full path, after the chooser closes.
    return QFileDialog::getSaveFileName(m_parent, request.title, QString(),
                                        request.nameFilters.join(QLatin1String(";;")), request.chosenFilter,
                                        QFileDialog::DontConfirmOverwrite);
}

QString QtDialogs::chooseFolder(const QString& title)
{
    // Empty when the user cancels.
    return QFileDialog::getExistingDirectory(m_parent, title);
}

} // namespace platform
