#include "platform/exceptionlog.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

TEST(ExceptionLog, LineFormat)
{
    const QDateTime when(QDate(2024, 3, 7), QTime(14, 5, 9, 42));
    const QString line = platform::exceptionLogLine(QStringLiteral("EkvoX"), QStringLiteral("a\rb"), when);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[07/03/2024 14:05:09:042\\] \\d+ - EkvoX : a\rb$"))
                    .match(line)
                    .hasMatch())
        << line.toStdString();
}
