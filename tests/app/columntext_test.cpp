#include "app/columntext.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(FitColumnBytes, CutsOnACharacterBoundaryWithinTheBytes)
{
    const QString clef = u"\U0001D11E"_s; // four bytes, two UTF-16 units
    struct Case {
        QString text;
        int maxBytes;
        QString expected;
    } cases[] = {
        {u"abc"_s, 3, u"abc"_s},
        {u"abcd"_s, 3, u"abc"_s},
        {u"aç"_s, 2, u"a"_s},       // "ç" needs two bytes
        {u"a€"_s, 3, u"a"_s},       // "€" needs three
        {u"a"_s + clef, 4, u"a"_s}, // the pair goes whole
        {u"a"_s + clef, 5, u"a"_s + clef},
        {QString(), 4000, QString()},
        {QString(4001, u'x'), 4000, QString(4000, u'x')},
    };
    for (const Case& c : cases) {
        const QString fitted = app::fitColumnBytes(c.text, c.maxBytes);
        EXPECT_EQ(fitted, c.expected) << c.text.toStdString();
        EXPECT_LE(fitted.toUtf8().size(), c.maxBytes);
    }
}
