#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

// The program's name, version text and colours, shared by its windows.
namespace ui::theme {

inline const QString kProgramName = QStringLiteral("Plomvire Tavorim");
inline const QString kVersion = QStringLiteral("Versão 1.23.53");
inline const QString kTrayHint = QStringLiteral("Tavorim");
// The frame and title green (Delphi colour 5879905, BGR).
inline const QColor kGreen{0x61, 0xB8, 0x59};

[[nodiscard]] inline QPalette whitePalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    return palette;
}

[[nodiscard]] inline QPalette titlePalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, kGreen);
    palette.setColor(QPalette::WindowText, Qt::white);
    return palette;
}

} // namespace ui::theme
