/*
 * Checks how IniFile reads and writes a settings file. Lookups ignore case, and values are trimmed
 * and lose matching outer quotes. Integers accept '$' and '0x' hex, and the default stands for
 * anything unparsable. Values are cut to a buffer size, every read goes back to the file, and a
 * byte order mark picks the encoding. Writes leave every other byte in place. Each test first
 * stores raw bytes as config.ini in a fresh program folder through the fixture's write helper.
 */
#include "platform/inifile.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

using platform::IniFile;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    testenv::ProgramFolder folder;
    // Declared after folder, so the folder exists by the time this path is built inside it.
    QString path = folder.file(QStringLiteral("config.ini"));

    IniFile write(const QByteArray& bytes)
    {
        testenv::writeBytes(path, bytes);
        // The object is built only after the bytes are on disk.
        return IniFile(path);
    }
};

TEST_F(IniFileTest, ProfileStringReadRules)
{
    // The file has no byte order mark, so its high bytes are read as Windows-1252, as the Accent
    // case expects.
    const IniFile ini = write("; comment line\r\n"
                              "[NFE]\r\n"
                              "  Quoted = \"C:\\Program Files\\x\"  \r\n"
                              "Single='abc'\r\n"
                              "Mismatched=\"abc'\r\n"
                              "Semicolon=value ; not a comment\r\n"
                              "Accent=Opera\xE7\xE3o \x80\r\n"
                              "Dup=first\r\n"
                              "dup=second\r\n"
                              "MiXeD=yes\r\n"
                              "Empty=\r\n"
                              "[nfe]\r\n"
                              "Later=ignored because only the first section counts\r\n");
    struct Case {
        const char* key;
        QString expected;
    };
    // "Quoted" shows spaces are trimmed before the outer quotes come off. "Mismatched" shows the
    // quotes go only when both ends match. "DUP" shows the first of two keys that differ only in
    // case wins.
    const Case cases[] = {
        {"Quoted", QStringLiteral("C:\\Program Files\\x")},
        {"Single", QStringLiteral("abc")},
        {"Mismatched", QStringLiteral("\"abc'")},
        {"Semicolon", QStringLiteral("value ; not a comment")},
        {"Accent", QStringLiteral("Operação €")},
        {"DUP", QStringLiteral("first")},
        {"mixed", QStringLiteral("yes")},
        {"Empty", QString()},
        {"Later", QStringLiteral("default")},
        {"Missing", QStringLiteral("default")},
    };
    for (const Case& c : cases) {
        // The section is asked for as "Nfe", so it also matches [NFE] without regard to case.
        EXPECT_EQ(ini.readString(QStringLiteral("Nfe"), QString::fromLatin1(c.key), QStringLiteral("default")),
                  c.expected)
            << c.key;
    }
    // A key with an empty value still counts as existing, and the lookup ignores case.
    EXPECT_TRUE(ini.valueExists(QStringLiteral("NFE"), QStringLiteral("empty")));
    EXPECT_FALSE(ini.sectionExists(QStringLiteral("MAIL")));
}

TEST_F(IniFileTest, IntegerAndBooleanReads)
{
    const IniFile ini = write("[S]\nDec=42\nNeg=-7\nDollar=$10\nHex=0x10\nTrue=True\nBlank=\nZero=0\nJunk=12a\n");
    struct Case {
        const char* key;
        int expected;
    };
    // "$10" and "0x10" both read as hex 16. "True", a blank value and "12a" are not integers, so
    // the default 99 comes back.
    const Case cases[] = {{"Dec", 42},  {"Neg", -7},   {"Dollar", 16}, {"Hex", 16},
                          {"True", 99}, {"Blank", 99}, {"Zero", 0},    {"Junk", 99}};
    for (const Case& c : cases)
        EXPECT_EQ(ini.readInteger(QStringLiteral("S"), QString::fromLatin1(c.key), 99), c.expected) << c.key;
    // readBool goes through the integer rules, so any nonzero number reads as true.
    EXPECT_TRUE(ini.readBool(QStringLiteral("S"), QStringLiteral("Dec"), false));
    EXPECT_FALSE(ini.readBool(QStringLiteral("S"), QStringLiteral("Zero"), true));
    // "True" is not a number, so the default stands.
    EXPECT_FALSE(ini.readBool(QStringLiteral("S"), QStringLiteral("True"), false));
}

TEST_F(IniFileTest, LongValuesAreCutAndEveryReadSeesTheFile)
{
    const IniFile ini = write("[S]\nLong=" + QByteArray(2048, 'x') + "\n");
    // With the default buffer only 2047 of the 2048 characters come back; a larger buffer size
    // returns them all.
    EXPECT_EQ(ini.readString(QStringLiteral("S"), QStringLiteral("Long"), {}).size(), 2047);
    EXPECT_EQ(ini.readString(QStringLiteral("S"), QStringLiteral("Long"), {}, 100000).size(), 2048);

    // The file changes under an object that already exists, and the next read sees the new value.
    testenv::writeBytes(path, "[S]\nLong=changed\n");
    EXPECT_EQ(ini.readString(QStringLiteral("S"), QStringLiteral("Long"), {}), QStringLiteral("changed"));
}

TEST_F(IniFileTest, ByteOrderMarksSelectTheEncoding)
{
    // With a UTF-8 byte order mark, the same kind of accented text decodes as UTF-8.
    write("\xEF\xBB\xBF[S]\nK=a\xC3\xA7\xC3\xA3o\n");
    EXPECT_EQ(IniFile(path).readString(QStringLiteral("S"), QStringLiteral("K"), {}), QStringLiteral("ação"));

    const QString text = QStringLiteral("[S]\r\nK=ação\r\n");
    // The FF FE mark is followed by the text's UTF-16 code units, written in the host's byte
    // order.
    write(QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
    EXPECT_EQ(IniFile(path).readString(QStringLiteral("S"), QStringLiteral("K"), {}), QStringLiteral("ação"));
}

TEST_F(IniFileTest, WriteKeepsEverythingElse)
{
    IniFile ini = write("; keep me\r\n[NFE]\r\nPinCode=1234\r\nOther=\xE7\r\n\r\n[MAIL]\r\nHost=x\r\n");
    // The key's line stays in place but takes the spelling given here ("pincode"), and the raw
    // \xE7 byte of Other survives.
    ini.writeString(QStringLiteral("nfe"), QStringLiteral("pincode"), QString());
    EXPECT_EQ(testenv::readBytes(path), "; keep me\r\n[NFE]\r\npincode=\r\nOther=\xE7\r\n\r\n[MAIL]\r\nHost=x\r\n");

    // A new key goes to the end of its existing section. A new section goes to the end of the
    // file, and "ç" is stored as the single byte \xE7.
    ini.writeString(QStringLiteral("MAIL"), QStringLiteral("Port"), QStringLiteral("25"));
    ini.writeString(QStringLiteral("DANFE"), QStringLiteral("Logo"), QStringLiteral("ç"));
    EXPECT_EQ(testenv::readBytes(path), "; keep me\r\n[NFE]\r\npincode=\r\nOther=\xE7\r\n\r\n[MAIL]\r\nHost=x\r\n"
                                        "Port=25\r\n[DANFE]\r\nLogo=\xE7\r\n");
}

TEST_F(IniFileTest, WriteToMissingFileCreatesIt)
{
    IniFile ini(path);
    // A missing file is created with CRLF line ends.
    ini.writeString(QStringLiteral("NFE"), QStringLiteral("PinCode"), QString());
    EXPECT_EQ(testenv::readBytes(path), "[NFE]\r\nPinCode=\r\n");
    // When the parent directory does not exist, writing raises IniFileError.
    EXPECT_THROW(IniFile(folder.file(QStringLiteral("no/such/dir/x.ini")))
                     .writeString(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")),
                 platform::IniFileError);
}

} // namespace
