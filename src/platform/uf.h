#pragma once

#include <QString>
#include <QStringList>

#include <array>

namespace platform {

// The 27 Brazilian states with their IBGE codes, in the order the components list them ("AC=12" first, "TO=17"
// last). The national environment "AN" (91) is not a state and is not here.
struct UfEntry {
    const char16_t* sigla;
    const char16_t* codigo;
};

inline constexpr std::array<UfEntry, 27> kUfTable{{
    {u"AC", u"12"}, {u"AL", u"27"}, {u"AP", u"16"}, {u"AM", u"13"}, {u"BA", u"29"}, {u"CE", u"23"}, {u"DF", u"53"},
    {u"ES", u"32"}, {u"GO", u"52"}, {u"MA", u"21"}, {u"MT", u"51"}, {u"MS", u"50"}, {u"MG", u"31"}, {u"PA", u"15"},
    {u"PB", u"25"}, {u"PR", u"41"}, {u"PE", u"26"}, {u"PI", u"22"}, {u"RJ", u"33"}, {u"RN", u"24"}, {u"RS", u"43"},
    {u"RO", u"11"}, {u"RR", u"14"}, {u"SC", u"42"}, {u"SP", u"35"}, {u"SE", u"28"}, {u"TO", u"17"},
}};

// The table as "AC=12" lines, in its order.
[[nodiscard]] inline QStringList ufLines()
{
    QStringList lines;
    for (const UfEntry& uf : kUfTable)
        lines.append(QString::fromUtf16(uf.sigla) + u'=' + QString::fromUtf16(uf.codigo));
    return lines;
}

} // namespace platform
