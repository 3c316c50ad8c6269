#pragma once

#include <QString>

class QWidget;

namespace ui {

// The message boxes the windows show. Tests record them instead of answering modal boxes.
class Notifier {
public:
    virtual ~Notifier() = default;
    // A warning box with an OK button.
    virtual void warning(QWidget* parent, const QString& text) = 0;
    // An error box with an OK button.
    virtual void error(QWidget* parent, const QString& text) = 0;
};

// Modal QMessageBox boxes titled with the program's name.
class MessageBoxNotifier final : public Notifier {
public:
    void warning(QWidget* parent, const QString& text) override;
    void error(QWidget* parent, const QString& text) override;
};

} // namespace ui
