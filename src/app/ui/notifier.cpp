/*
 * Shows warnings and errors as modal message boxes with a single OK button, all under one shared
 * window title.
 */
#include "app/ui/notifier.h"

#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace ui {

namespace {
const QString kTitle = u"Tavorim"_s;
}

void MessageBoxNotifier::warning(QWidget* parent, const QString& text)
{
    QMessageBox::warning(parent, kTitle, text, QMessageBox::Ok);
}

void MessageBoxNotifier::error(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, kTitle, text, QMessageBox::Ok);
}

} // namespace ui
