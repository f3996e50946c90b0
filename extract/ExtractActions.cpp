#include "extract/ExtractActions.h"

#include "app/Form1.h"
#include "app/Steps.h"
#include "app/TextProgressBar.h"
#include "extract/Conversion.h"
#include "extract/Harvest.h"
#include "extract/SeenAddresses.h"
#include "extract/ThrottledYield.h"
#include "platform/Dialogs.h"
#include "platform/Failure.h"
#include "platform/RowList.h"

#include <QPushButton>
#include <QScopeGuard>
#include <cmath>
#include <optional>

namespace extract {

namespace {
// Well under the 50 ms the window may go without its events.
constexpr int FrequentYieldIntervalMs = 10;
} // namespace

ExtractActions::ExtractActions(app::Form1& form) : m_form(form)
{
    connect(form.PushButton13, &QPushButton::clicked, this, &ExtractActions::PushButton13_Click);
}

void ExtractActions::PushButton13_Click()
{
    // The run yields to the window, so this click can arrive again mid-run; a nested run would clear the
    // results and replace the seen addresses under the first one. While the busy mark shows it is ignored.
    if (m_running || m_form.isBusy())
        return;
    m_running = true;
    const auto runEnded = qScopeGuard([this] { m_running = false; });

    platform::RowList& files = m_form.fileRows();
    platform::RowList& results = m_form.resultRows();
    app::TextProgressBar& progress = *m_form.ProgressBar1;
    const auto yield = [this] { m_form.yield(); };
    // Per candidate and per address the window gets its events by the clock rather than every time: see
    // ThrottledYield. Before each conversion and while the converter runs it still gets them every time.
    ThrottledYield throttled(yield, FrequentYieldIntervalMs);
    const auto frequentYield = [&throttled] { throttled(); };

    app::Steps steps(m_form.dialogs(), QStringLiteral("PushButton13_Click"));
    std::optional<SeenAddresses> seen;
    bool noFiles = false;

    steps.run(100, [&] { results.clearRows(); });
    steps.run(102, [&] { noFiles = files.rowCount() == 0; });
    if (noFiles) {
        steps.run(176, [&] { m_form.dialogs().inform(QStringLiteral("No files added.")); });
        return;
    }
    steps.run(104, [&] { seen.emplace(); });
    steps.run(106, [&] { results.clearColumns(); });
    bool twoColumns = false;
    steps.run(108, [&] { twoColumns = app::Form1::checkValue(m_form.Check14) == 1; });
    if (twoColumns) {
        steps.run(110, [&] { results.addColumn(QStringLiteral("Source Filename"), 3000); });
        steps.run(112, [&] { results.setColumnWidth(0, 3000); });
        steps.run(114, [&] { results.addColumn(QStringLiteral("Extraction Results"), 4400); });
        steps.run(116, [&] { results.setColumnWidth(1, 4400); });
    } else {
        steps.run(118, [&] { results.addColumn(QStringLiteral("Results"), 7000); });
        steps.run(120, [&] { results.setColumnWidth(0, 7000); });
    }

    int count = 0;
    steps.run(122, [&] { count = files.rowCount(); });
    for (int i = 1; i <= count; ++i) {
        QString path;
        QString text;
        QStringList addresses;
        steps.run(124, [&] {
            const int current = files.rowCount();
            if (current == 0)
                throw platform::Failure(QStringLiteral("Division by zero"));
            progress.setValue(int(std::lround(100.0 * i / current)));
        });
        steps.run(126, [&] {
            if (i > files.rowCount())
                throw platform::Failure(QStringLiteral("Index out of bounds"));
            path = files.text(i - 1);
        });
        steps.run(128, [&] { m_form.setBusy(); });
        steps.run(130, [&] { progress.setText(QStringLiteral("Processing: ") + path); });
        steps.run(132, [&] { text = ConvertMsgToText(path, yield); });
        steps.run(134, [&] {
            if (!seen)
                throw platform::Failure(QStringLiteral("Object variable or With block variable not set"));
            addresses = HarvestAddresses(text, *seen, frequentYield);
        });
        for (const QString& address : std::as_const(addresses)) {
            steps.run(138, frequentYield);
            bool removeDuplicates = false;
            steps.run(142, [&] { removeDuplicates = app::Form1::checkValue(m_form.Check1) == 1; });
            bool append = true;
            if (removeDuplicates) {
                // Compares with the first column exactly; the run-wide de-duplication already dropped every
                // address seen before, so this only matches an address spelled like a listed path.
                steps.run(152, [&] {
                    const int rows = results.rowCount();
                    for (int row = 0; row < rows && append; ++row)
                        append = results.text(row) != address;
                });
            }
            if (!append)
                continue;
            const int base = removeDuplicates ? 154 : 144;
            bool withSource = false;
            steps.run(base, [&] { withSource = app::Form1::checkValue(m_form.Check14) == 1; });
            if (withSource) {
                steps.run(base + 2, [&] { results.appendRow({path}); });
                steps.run(base + 4, [&] { results.setText(results.rowCount() - 1, 1, address); });
            } else {
                steps.run(base + 6, [&] { results.appendRow({address}); });
            }
        }
    }

    steps.run(166, [&] { seen.reset(); });
    steps.run(168, [&] { progress.setValue(0); });
    steps.run(170, [&] { m_form.setDefaultPointer(); });
    steps.run(172, [&] { progress.setText(QStringLiteral("Progress Bar")); });
    steps.run(174, [&] { m_form.dialogs().inform(QStringLiteral("Done")); });
}

} // namespace extract
