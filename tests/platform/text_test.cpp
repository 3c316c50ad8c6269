/*
 * Checks the text helpers that follow Delphi rules. Trimming removes control characters but not a
 * non-breaking space. Case changes touch only ASCII letters. Windows-1252 round-trips all five
 * bytes tested, including \x81, and any character it cannot encode becomes '?'. Format fills
 * placeholders left to right.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Text, DelphiTrimRemovesControlCharacters)
{
    EXPECT_EQ(delphiTrim(QStringLiteral("\t\r\n x \x01")), QStringLiteral("x"));
    // A non-breaking space is above the control range, so it stays.
    EXPECT_EQ(delphiTrim(QStringLiteral("\u00A0x")), QStringLiteral("\u00A0x"));
    EXPECT_EQ(delphiTrimRight(QStringLiteral("  x  ")), QStringLiteral("  x"));
}

TEST(Text, AsciiCaseFoldingLeavesAccents)
{
    EXPECT_EQ(asciiUpper(QStringLiteral("ação")), QStringLiteral("AçãO"));
    EXPECT_EQ(asciiLower(QStringLiteral("AÇÃO")), QStringLiteral("aÇÃo"));
    EXPECT_TRUE(sameTextAscii(QStringLiteral("Normal"), QStringLiteral("NORMAL")));
}

TEST(Text, Windows1252RoundTrip)
{
    const QByteArray bytes("\x80\x81\x9F\xE7\xE3");
    EXPECT_EQ(decodeWindows1252(bytes), QStringLiteral("€\u0081Ÿçã"));
    EXPECT_EQ(encodeWindows1252(decodeWindows1252(bytes)), bytes);
    // A character with no Windows-1252 byte is written as '?'.
    EXPECT_EQ(encodeWindows1252(QStringLiteral("日")), QByteArray("?"));
}

TEST(Text, FormatFillsPlaceholdersInOrder)
{
    EXPECT_EQ(delphiFormat(QStringLiteral("Arquivo %s não foi encontrado"), {QStringLiteral("x.ini")}),
              QStringLiteral("Arquivo x.ini não foi encontrado"));
    // %2.2d pads to two digits with zeros and %% gives '%'. With no argument left, the last %s
    // stays as written.
    EXPECT_EQ(delphiFormat(QStringLiteral("%2.2d:%2.2d %d%% %s"), {qint64(5), qint64(12), qint64(-3)}),
              QStringLiteral("05:12 -3% %s"));
    // A width pads on the left, and '-' moves the padding to the right.
    EXPECT_EQ(delphiFormat(QStringLiteral("[%3d][%-3s]"), {qint64(7), QStringLiteral("a")}),
              QStringLiteral("[  7][a  ]"));
}
