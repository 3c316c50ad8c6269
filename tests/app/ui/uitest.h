#pragma once

// Shared pieces of the window tests: a notifier that records its boxes, a scripted run, the fixture's login and a
// helper that answers the next modal dialog.

#include "app/U_Global_Library.h"
#include "app/ui/notifier.h"
#include "app/ui/runengine.h"
#include "db/databasesettings.h"
#include "support/pgtest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>

namespace uitest {

class RecordingNotifier final : public ui::Notifier {
public:
    void warning(QWidget*, const QString& text) override { warnings.append(text); }
    void error(QWidget*, const QString& text) override { errors.append(text); }
    QStringList warnings;
    QStringList errors;
};

// A run whose queue the test sets; it counts what the window asks of it.
class ScriptedRun final : public ui::RunEngine {
public:
    explicit ScriptedRun(const ui::RunContext& context)
        : context(context)
    {
    }
    void TimerExecute() override { ++passes; }
    int Count() const override { return queued; }
    void IniciarExecucao() override { ++rearms; }
    void ClearThreadQueue() override
    {
        ++clears;
        queued = 0;
    }

    ui::RunContext context;
    int queued = 0;
    int passes = 0;
    int rearms = 0;
    int clears = 0;
};

using pgtest::fixtureSettings;

// Runs `answer` on the next modal widget once it shows (the caller then opens it with exec()).
inline void answerNextModal(std::function<void(QWidget*)> answer)
{
    auto* poll = new QTimer(qApp);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer = std::move(answer)] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
            poll->stop();
            poll->deleteLater();
            answer(modal);
        }
    });
    poll->start();
}

// Every text a person could read in the widget and its children, in any role of its grids.
inline QStringList visibleTexts(const QWidget& root)
{
    QStringList texts{root.windowTitle()};
    for (const QLineEdit* edit : root.findChildren<QLineEdit*>())
        texts << edit->displayText() << edit->placeholderText();
    for (const QLabel* label : root.findChildren<QLabel*>())
        texts << label->text();
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>())
        texts << button->text() << button->toolTip();
    for (const QPlainTextEdit* edit : root.findChildren<QPlainTextEdit*>())
        texts << edit->toPlainText();
    for (const QTableView* view : root.findChildren<QTableView*>()) {
        const QAbstractItemModel* model = view->model();
        for (int r = 0; r < model->rowCount(); ++r)
            for (int c = 0; c < model->columnCount(); ++c)
                for (int role : {Qt::DisplayRole, Qt::ToolTipRole, Qt::EditRole})
                    texts << model->index(r, c).data(role).toString();
    }
    return texts;
}

// Whether any of the texts holds the secret.
inline bool anyContains(const QStringList& texts, const QString& secret)
{
    return std::any_of(texts.begin(), texts.end(), [&](const QString& text) { return text.contains(secret); });
}

class FixtureTest : public pgtest::PostgresTest {};

} // namespace uitest
