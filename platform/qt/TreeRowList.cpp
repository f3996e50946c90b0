#include "platform/qt/TreeRowList.h"

#include <QHeaderView>
#include <QTreeWidget>

namespace platform {

namespace {
// The header keeps each column's width in twips beside the pixels, so a width reads back as it was set.
constexpr int TwipsRole = Qt::UserRole + 1;
// Rows carry a check mark the exports honour; none is ever cleared by the window, so absent means set.
constexpr int UncheckedRole = Qt::UserRole + 2;
} // namespace

TreeRowList::TreeRowList(QTreeWidget* tree) : m_tree(tree) {}

int TreeRowList::pixelsFromTwips(int twips)
{
    return (twips + 7) / 15;
}

int TreeRowList::rowCount() const
{
    return m_tree->topLevelItemCount();
}

QString TreeRowList::text(int row, int column) const
{
    const QTreeWidgetItem* item = m_tree->topLevelItem(row);
    return item ? item->text(column) : QString();
}

bool TreeRowList::isChecked(int row) const
{
    const QTreeWidgetItem* item = m_tree->topLevelItem(row);
    return item && !item->data(0, UncheckedRole).toBool();
}

void TreeRowList::appendRow(const QStringList& cells)
{
    m_tree->addTopLevelItem(new QTreeWidgetItem(cells));
}

void TreeRowList::setText(int row, int column, const QString& text)
{
    if (QTreeWidgetItem* item = m_tree->topLevelItem(row))
        item->setText(column, text);
}

void TreeRowList::removeRow(int row)
{
    delete m_tree->takeTopLevelItem(row);
}

void TreeRowList::removeRows(const QList<int>& ascendingRows)
{
    if (ascendingRows.size() < 64) {
        RowList::removeRows(ascendingRows);
        return;
    }
    // Taking items one by one shifts the rest every time; rebuilding the list once keeps a large pass linear.
    QList<QTreeWidgetItem*> items = m_tree->invisibleRootItem()->takeChildren();
    QList<QTreeWidgetItem*> kept;
    kept.reserve(items.size() - ascendingRows.size());
    qsizetype next = 0;
    for (int i = 0; i < items.size(); ++i) {
        if (next < ascendingRows.size() && ascendingRows[next] == i) {
            delete items[i];
            ++next;
        } else {
            kept.append(items[i]);
        }
    }
    m_tree->addTopLevelItems(kept);
}

void TreeRowList::clearRows()
{
    m_tree->clear();
}

int TreeRowList::columnCount() const
{
    // A QTreeWidget always has at least one column; a header without a title stands for none.
    const int n = m_tree->columnCount();
    if (n == 1 && m_tree->headerItem()->text(0).isEmpty() && !m_tree->headerItem()->data(0, TwipsRole).isValid())
        return 0;
    return n;
}

QString TreeRowList::columnTitle(int column) const
{
    return m_tree->headerItem()->text(column);
}

int TreeRowList::columnWidth(int column) const
{
    const QVariant twips = m_tree->headerItem()->data(column, TwipsRole);
    return twips.isValid() ? twips.toInt() : m_tree->columnWidth(column) * 15;
}

void TreeRowList::addColumn(const QString& title, int widthTwips)
{
    const int column = columnCount();
    m_tree->setColumnCount(column + 1);
    m_tree->headerItem()->setText(column, title);
    setColumnWidth(column, widthTwips);
}

void TreeRowList::setColumnWidth(int column, int widthTwips)
{
    m_tree->headerItem()->setData(column, TwipsRole, widthTwips);
    m_tree->setColumnWidth(column, pixelsFromTwips(widthTwips));
}

void TreeRowList::clearColumns()
{
    m_tree->setColumnCount(1);
    QTreeWidgetItem* header = m_tree->headerItem();
    header->setText(0, QString());
    header->setData(0, TwipsRole, QVariant());
}

} // namespace platform
