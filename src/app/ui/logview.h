#pragma once

#include <QPlainTextEdit>

namespace ui {

// The on-screen log `memLog`: read-only plain text, so answers from outside (XML, database messages) show as text
// and never as markup. Lines are appended at the end.
class LogView final : public QPlainTextEdit {
    Q_OBJECT

public:
    // Past this many lines LogCheck clears the whole log.
    static constexpr int kMaxLines = 1000;

    explicit LogView(QWidget* parent = nullptr);

    void appendLine(const QString& line);
    [[nodiscard]] int lineCount() const;
    [[nodiscard]] QStringList lines() const;
    // Clears the whole log (not a trim) when it holds more than kMaxLines lines.
    void LogCheck();
};

} // namespace ui
