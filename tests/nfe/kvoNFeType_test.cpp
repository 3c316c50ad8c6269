/*
 * Checks the enum ordinals, the defaults of new DANFE and e-mail settings, how the InfCpl limits
 * are clamped, the text handling of the certificate-name list and the long-value INI read. Each
 * test builds its own objects, so the tests share no state and can run in any order. Only the last
 * test touches the disk, through the temporary program folder that testenv provides.
 */
#include "nfe/kvoNFeType.h"
#include "qstringprint.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

using namespace nfe;

// Pins the integer value of the enumerators. Inserting or reordering an enumerator would shift
// values that are stored or compared as integers, and this test would then fail. For example,
// vm50a is 4 and vm60 is 5, so vm60 follows vm50a directly.
TEST(NFeTypeTest, OrdinalsFollowTheLibrarysOrder)
{
    EXPECT_EQ(static_cast<int>(ckFile), 2);
    EXPECT_EQ(static_cast<int>(ckSmartCard), 4);
    EXPECT_EQ(static_cast<int>(vm50a), 4);
    EXPECT_EQ(static_cast<int>(vm60), 5);
    EXPECT_EQ(static_cast<int>(akHomologacao), 1);
    EXPECT_EQ(static_cast<int>(utUseRequireTLS), 2);
}

TEST(NFeTypeTest, NewDanfeSettingsHoldThePrintDefaults)
{
    const TDanfeSettings danfe;
    EXPECT_EQ(danfe.QtdeCopias(), 1);
    EXPECT_EQ(danfe.LineDelimiter(), QStringLiteral("|"));
    EXPECT_EQ(danfe.InfCplMaxCol(), 68);
    EXPECT_EQ(danfe.InfCplMaxRow(), 7);
    EXPECT_TRUE(danfe.ImprimirDuplicata());
    EXPECT_TRUE(danfe.ImprimirLocalRetiradaEntrega());
    EXPECT_FALSE(danfe.ImprimirUnidadeTributada());
    EXPECT_EQ(danfe.ImprimirFrenteVerso(), fvDesabilitado);
    EXPECT_EQ(danfe.FraseHomologacao(), QStringLiteral("SEM VALOR FISCAL"));
    EXPECT_EQ(danfe.FraseContingencia(),
              QStringLiteral("Danfe em contingência - Impresso em decorrência de problemas técnicos"));
}

// Each case passes the same value to both setters. Zero and negatives restore the defaults of 68
// columns and 7 rows. Any positive value is kept unchanged, whether as small as 1 or above the
// default, as 90 is.
TEST(NFeTypeTest, InfCplLimitsRestoreTheirDefaultForZeroOrNegative)
{
    struct Case {
        int given;
        int col;
        int row;
    };
    // A fresh TDanfeSettings is made in each pass, so one case's setting cannot leak into the
    // next.
    for (const Case c : {Case{0, 68, 7}, Case{-5, 68, 7}, Case{1, 1, 1}, Case{90, 90, 90}}) {
        TDanfeSettings danfe;
        danfe.SetInfCplMaxCol(c.given);
        danfe.SetInfCplMaxRow(c.given);
        EXPECT_EQ(danfe.InfCplMaxCol(), c.col) << c.given;
        EXPECT_EQ(danfe.InfCplMaxRow(), c.row) << c.given;
    }
}

// A new e-mail configuration holds empty strings, zero numbers and false flags, and UseTLS starts
// at utNoTLSSupport.
TEST(NFeTypeTest, NewEmailSettingsAreEmpty)
{
    const TkvoEmailSettings mail;
    EXPECT_TRUE(mail.ServidorSmtp().isEmpty());
    EXPECT_TRUE(mail.AccessToken().isEmpty());
    EXPECT_EQ(mail.Porta(), 0);
    EXPECT_EQ(mail.TimeOut(), 0);
    EXPECT_EQ(mail.QtdeTentativas(), 0);
    EXPECT_FALSE(mail.Autenticacao());
    EXPECT_FALSE(mail.UseOAuth2());
    EXPECT_EQ(mail.UseTLS(), utNoTLSSupport);
}

// Once installed, the callback fires on every SetText, even for an identical repeat and for a null
// string. It never fires on Add or Clear. Text assigned before installation is stored (Count is 1)
// without any call.
TEST(NFeTypeTest, CertificateNameListFiresOnlyWhenTheWholeTextIsAssigned)
{
    TkvoCertStringNFe list;
    QStringList fired;
    list.SetText(QStringLiteral("before the event is set"));
    EXPECT_EQ(list.Count(), 1);

    list.SetOnSetText([&fired](const QString& text) { fired.append(text); });
    list.SetText(QStringLiteral("EMPRESA LTDA:12345678000195"));
    list.SetText(QStringLiteral("EMPRESA LTDA:12345678000195"));
    list.Add(QStringLiteral("second line"));
    list.Clear();
    // Clear has already emptied the list, and this null SetText still fires with an empty QString,
    // leaving Count at 0.
    list.SetText(QString());

    EXPECT_EQ(fired, (QStringList{QStringLiteral("EMPRESA LTDA:12345678000195"),
                                  QStringLiteral("EMPRESA LTDA:12345678000195"), QString()}));
    EXPECT_EQ(list.Count(), 0);
}

// SetText splits on LF, CR or CRLF and drops one trailing terminator. Text then writes each line
// followed by CRLF. Traced: "A\nB\rC\r\nD" gives four lines and "A\r\nB\r\nC\r\nD\r\n". "NOME\r\n"
// gives a single line, not an empty second one. A null string gives no lines and empty text.
TEST(NFeTypeTest, CertificateNameListReadsBackEachLineWithCrLf)
{
    struct Case {
        QString assigned;
        QStringList lines;
        QString text;
    };
    const Case cases[] = {
        {QStringLiteral("NOME"), {QStringLiteral("NOME")}, QStringLiteral("NOME\r\n")},
        {QStringLiteral("NOME\r\n"), {QStringLiteral("NOME")}, QStringLiteral("NOME\r\n")},
        {QStringLiteral("A\nB\rC\r\nD"),
         {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")},
         QStringLiteral("A\r\nB\r\nC\r\nD\r\n")},
        {QString(), {}, QString()},
    };
    for (const Case& c : cases) {
        TkvoCertStringNFe list;
        list.SetText(c.assigned);
        EXPECT_EQ(list.Lines(), c.lines) << c.assigned.toStdString();
        EXPECT_EQ(list.Text(), c.text) << c.assigned.toStdString();
    }
}

TEST(NFeTypeTest, ReadWideStringTakesLongValuesAndDefaultsForMissingKeys)
{
    const testenv::ProgramFolder folder;
    const QString path = folder.file(QStringLiteral("nfeConfig.ini"));
    // 150000 characters exceed both read limits, so the lengths checked below show which limit
    // each read applied.
    const QByteArray token(150000, 'T');
    // Raw bytes with CRLF line endings are written, and the IniFile is opened only after the file
    // exists.
    testenv::writeBytes(path, "[MAIL]\r\nRefreshToken=" + token + "\r\nAccessToken=abc\r\n");
    const platform::IniFile ini(path);

    // A present key returns its stored value and a missing key returns the default passed in, here
    // "d".
    EXPECT_EQ(ReadWideString(ini, QStringLiteral("MAIL"), QStringLiteral("AccessToken"), QStringLiteral("d")),
              QStringLiteral("abc"));
    EXPECT_EQ(ReadWideString(ini, QStringLiteral("MAIL"), QStringLiteral("ExpireIn"), QStringLiteral("d")),
              QStringLiteral("d"));
    // The long read keeps what fits its buffer; the ordinary read stops at 2047 characters.
    EXPECT_EQ(ReadWideString(ini, QStringLiteral("MAIL"), QStringLiteral("RefreshToken"), QString()).size(), 100000);
    EXPECT_EQ(ini.readString(QStringLiteral("MAIL"), QStringLiteral("RefreshToken"), QString()).size(), 2047);
}
