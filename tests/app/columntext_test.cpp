#include "app/columntext.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(ColumnText, CutsOnACharacterBoundaryWithinTheBytes)
{
    struct Case {
        QString text;
        int maxBytes;
        QString expected;
    };
    const QString emoji = u"\U0001F600"_s; // one character, a surrogate pair, four UTF-8 bytes
    const Case cases[] = {
        {u"abc"_s, 3, u"abc"_s},
        {u"abcd"_s, 3, u"abc"_s},
        {QString(), 0, QString()},
        {u"ab"_s, 0, QString()},
        {u"aã"_s, 3, u"aã"_s}, // ã takes two bytes
        {u"aãb"_s, 2, u"a"_s}, // not half of ã
        {u"a€"_s, 3, u"a"_s},  // € takes three
        {u"a€"_s, 4, u"a€"_s},
        {u"a"_s + emoji, 4, u"a"_s}, // not half of the pair
        {u"a"_s + emoji, 5, u"a"_s + emoji},
        {emoji + emoji, 7, emoji},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + ' ' + std::to_string(c.maxBytes));
        EXPECT_EQ(app::fitColumnBytes(c.text, c.maxBytes), c.expected);
    }
}

TEST(ColumnText, AFailureMessageWithAWholeAnswerFitsTheColumn)
{
    // Status, the failure's mark and a message holding an answer full of accented letters.
    const QString message = u"215|EXCEPTION: "_s + u"<xMotivo>Rejeição: Falha no schema XML</xMotivo>"_s.repeated(200);
    ASSERT_GT(message.toUtf8().size(), 4000);
    const QString fitted = app::fitColumnBytes(message);
    EXPECT_LE(fitted.toUtf8().size(), 4000);
    EXPECT_GT(fitted.toUtf8().size(), 3990);
    EXPECT_TRUE(message.startsWith(fitted));
}

} // namespace
