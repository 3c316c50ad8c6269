#pragma once

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

// Readable failures: texts print as text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace ctetest {

// The lines of an exception log (Windows-1252, CR LF); none when the file does not exist.
inline QStringList logLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith("\r\n")) << path.toStdString();
    QStringList lines = QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

// What follows "[dd/mm/yyyy hh:mm:ss:zzz] <thread id> - "; a malformed head is reported in the result.
inline QString lineTail(const QString& line)
{
    static const QRegularExpression head(
        QStringLiteral("^\\[\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3}\\] \\d+ - "));
    const auto match = head.match(line);
    return match.hasMatch() ? line.mid(match.capturedLength()) : QStringLiteral("<bad head> ") + line;
}

inline QStringList tails(const QStringList& lines)
{
    QStringList result;
    for (const QString& line : lines)
        result.append(lineTail(line));
    return result;
}

inline QStringList logTails(const QString& path)
{
    return tails(logLines(path));
}

// Runs the call, expects a throw of exactly class E (by its log name) and returns its message.
template <typename E, typename F> QString raisedMessage(F&& call, const QString& expectedClass)
{
    try {
        call();
    } catch (const E& e) {
        EXPECT_EQ(e.className(), expectedClass);
        return e.message();
    }
    ADD_FAILURE() << "nothing was raised";
    return {};
}

} // namespace ctetest
