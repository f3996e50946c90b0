#pragma once

#include "platform/Dialogs.h"

class QWidget;

namespace platform {

/// Dialogs shown with Qt's boxes and choosers, modal to the given window.
class QtDialogs : public Dialogs
{
public:
    explicit QtDialogs(QWidget* parent = nullptr);

    void setParent(QWidget* parent);

    QStringList openFiles(const FileRequest& request) override;
    QString saveFile(const FileRequest& request) override;
    QString chooseFolder(const QString& title) override;

    /// Boxes break lines at CR, CR LF and LF alike; Qt's labels know only LF.
    static QString displayText(const QString& text);

protected:
    Answer show(const MessageRequest& request) override;
    QString ask(const QString& prompt, const QString& title) override;

private:
    QWidget* m_parent;
};

} // namespace platform
