#pragma once

#include <QDialog>

class QAction;
class QRadioButton;

namespace ui {

// The close dialog "Confirmação": minimise to the tray or leave the program. Created once and reused, so it keeps
// the last choice; the caller reads the radio buttons after it closes.
class TFormConfirmClose final : public QDialog {
    Q_OBJECT

public:
    explicit TFormConfirmClose(QWidget* parent = nullptr);

    QRadioButton* rbMinimizar;
    QRadioButton* rbFechar;
    QAction* actCloseForm;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace ui
