/*
 * Exercises the text helpers of TkvoGovUtils: check digits for two kinds of document number,
 * accent removal, the two escaping forms, case-insensitive regular expressions and Decrypt. Each
 * test builds its own helper, so no state passes between tests.
 */
#include "corvix/kvoGovUtils.h"

#include <gtest/gtest.h>

using corvix::TkvoGovUtils;

TEST(GovUtilsText, CheckDigits)
{
    TkvoGovUtils u;
    struct Case {
        const char* digits;
        bool cnpj;
        bool cpf;
    };
    // Each row goes through both validators, so a row states its result for each check. Strings
    // that are punctuated, a digit short, empty or hold a letter fail both checks.
    const Case cases[] = {
        {"11222333000181", true, false}, {"11222333000182", false, false},     {"99999999000191", true, false},
        {"52998224725", false, true},    {"52998224724", false, false},        {"11144477735", false, true},
        {"1122233300018", false, false}, {"11.222.333/0001-81", false, false}, {"", false, false},
        {"5299822472a", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(u.ValidateCNPJ(QString::fromLatin1(c.digits)), c.cnpj) << c.digits;
        EXPECT_EQ(u.ValidateCPF(QString::fromLatin1(c.digits)), c.cpf) << c.digits;
    }
}

TEST(GovUtilsText, Accents)
{
    TkvoGovUtils u;
    EXPECT_EQ(u.RemoveAccents(QStringLiteral("Ciência da Operação ÁÉÍÓÚ àèìòù âêô ãõ ç Ç ü ñ nº 5ª")),
              QStringLiteral("Ciencia da Operacao AEIOU aeiou aeo ao c C u n no 5a"));
    // Characters that are not accented Latin letters stay.
    EXPECT_EQ(u.RemoveAccents(QStringLiteral("€ – ß ø")), QStringLiteral("€ – ß ø"));
    // Only the characters named in the second argument are stripped. With "ç" given, the tilde on
    // "ã" survives, and an empty set returns the text as it was.
    EXPECT_EQ(u.DynamicRemoveAccents(QStringLiteral("Operação não"), QStringLiteral("ç")),
              QStringLiteral("Operacão não"));
    EXPECT_EQ(u.DynamicRemoveAccents(QStringLiteral("Operação"), QString()), QStringLiteral("Operação"));
}

TEST(GovUtilsText, EscapeForms)
{
    TkvoGovUtils u;
    EXPECT_EQ(u.Escape(QStringLiteral("a < b & \"c\" > 'd'")),
              QStringLiteral("a &lt; b &amp; &quot;c&quot; &gt; &apos;d&apos;"));
    // The markup-preserving form keeps well-formed XML byte for byte, and escapes anything else.
    const QString xml = QStringLiteral("<a xmlns=\"urn:x\" b='1'>\r\n <c>&amp;</c><![CDATA[<]]></a>");
    EXPECT_EQ(u.EscapeXml(xml), xml);
    EXPECT_EQ(u.EscapeXml(QStringLiteral("Tom & Jerry")), QStringLiteral("Tom &amp; Jerry"));
    EXPECT_EQ(u.EscapeXml(QStringLiteral("<a><b></a>")), QStringLiteral("&lt;a&gt;&lt;b&gt;&lt;/a&gt;"));
}

TEST(GovUtilsText, RegexAndPin)
{
    TkvoGovUtils u;
    // Case is ignored in lookbehinds too: the uppercase tag is skipped only because its value is
    // 1, and a lowercase pattern still finds the mixed-case tag. A pattern that does not compile
    // throws instead of returning false.
    EXPECT_TRUE(
        u.RegexIsMatchInsensitive(QStringLiteral("(?<=<cStat>)13[78]"), QStringLiteral("<CSTAT>1</CSTAT><cStat>138")));
    EXPECT_TRUE(u.RegexIsMatchInsensitive(QStringLiteral("(?<=<cstat>)138"), QStringLiteral("<cStat>138")));
    EXPECT_FALSE(u.RegexIsMatchInsensitive(QStringLiteral("(?<!<cStat>)138"), QStringLiteral("<cStat>138")));
    EXPECT_THROW((void)u.RegexIsMatchInsensitive(QStringLiteral("(unclosed"), QStringLiteral("x")),
                 corvix::ECorvixException);
    // Decrypt returns an empty input, and this sample, unchanged.
    EXPECT_EQ(u.Decrypt(QString()), QString());
    EXPECT_EQ(u.Decrypt(QStringLiteral("A1B2C3")), QStringLiteral("A1B2C3"));
}
