/*
 * Shows the program's log as read-only, unwrapped plain text. While the widget is visible it
 * follows the newest line, and LogCheck empties the whole log once it grows past kMaxLines.
 */
#include "app/ui/logview.h"

#include <QScrollBar>
#include <QTextBlock>

namespace ui {

LogView::LogView(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setObjectName(QStringLiteral("memLog"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setLineWrapMode(QPlainTextEdit::NoWrap);
}

void LogView::appendLine(const QString& line)
{
    appendPlainText(line);
    if (isVisible())
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

int LogView::lineCount() const
{
    // An empty document still holds one block, so it is counted as zero lines here.
    return document()->isEmpty() ? 0 : document()->blockCount();
}

QStringList LogView::lines() const
{
    return document()->isEmpty() ? QStringList() : toPlainText().split(QLatin1Char('\n'));
}

void LogView::LogCheck()
{
    if (lineCount() > kMaxLines)
        clear();
}

} // namespace ui
