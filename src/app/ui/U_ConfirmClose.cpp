/*
 * Builds the modal close dialog. It offers two radio buttons, with minimise checked at
 * construction, and an Aplicar button. The button and the Enter keys both trigger actCloseForm,
 * which accepts the dialog; Escape is swallowed.
 */
#include "app/ui/U_ConfirmClose.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui {

TFormConfirmClose::TFormConfirmClose(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , rbMinimizar(new QRadioButton(u"Minimizar para bandeja"_s, this))
    , rbFechar(new QRadioButton(u"Sair do programa"_s, this))
    , actCloseForm(new QAction(u"Aplicar"_s, this))
{
    setObjectName(u"FormConfirmClose"_s);
    setWindowTitle(u"Confirmação"_s);
    setModal(true);
    rbMinimizar->setObjectName(u"rbMinimizar"_s);
    rbFechar->setObjectName(u"rbFechar"_s);
    rbMinimizar->setChecked(true);

    auto* aplicar = new QPushButton(actCloseForm->text(), this);
    aplicar->setObjectName(u"btnAplicar"_s);
    // Not auto-default, so Enter reaches keyPressEvent rather than clicking the button; both paths
    // end in the same action.
    aplicar->setAutoDefault(false);
    connect(aplicar, &QPushButton::clicked, actCloseForm, &QAction::trigger);
    // The dialog's result is not used: the caller reads the radio buttons.
    connect(actCloseForm, &QAction::triggered, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(u"  O que deseja fazer?"_s, this));
    layout->addWidget(rbMinimizar);
    layout->addWidget(rbFechar);
    layout->addWidget(aplicar, 0, Qt::AlignRight);
}

void TFormConfirmClose::keyPressEvent(QKeyEvent* event)
{
    // Return and keypad Enter both apply the choice whatever has focus, including a focused radio
    // button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        actCloseForm->trigger();
        return;
    }
    // Without a close button there is no way out but "Aplicar".
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

} // namespace ui
