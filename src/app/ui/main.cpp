// tavorim: the polling program. Creates the windows, logs on once and runs until the main window closes.
#include "app/U_Global_Library.h"
#include "app/U_ThreadManager.h"
#include "app/ui/U_ConfirmClose.h"
#include "app/ui/U_LoginTavorim.h"
#include "app/ui/U_Tavorim.h"
#include "app/ui/notifier.h"
#include "app/ui/schedulerrun.h"
#include "corvix/libraryinit.h"
#include "db/databasesettings.h"
#include "platform/exception.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // The window hides in the tray and its dialogs close while it is hidden: only the window's own close ends the
    // program.
    QApplication::setQuitOnLastWindowClosed(false);
    corvix::initLibraries();

    ui::MessageBoxNotifier notifier;
    db::DatabaseSettings settings;
    try {
        settings = db::loadDatabaseSettings(db::databaseSettingsPath());
    } catch (const platform::Exception& e) {
        notifier.error(nullptr, e.message());
        corvix::shutdownLibraries();
        return 1;
    }

    int result = 0;
    {
        app::TGlobal_Library Global_Library(settings);
        ui::TFormConfirmClose FormConfirmClose;
        ui::TF_Tavorim F_Tavorim(Global_Library, FormConfirmClose, notifier, ui::schedulerRunFactory());
        FormConfirmClose.setParent(&F_Tavorim, FormConfirmClose.windowFlags());
        // Workers a forced stop left running still report to the window: the program ends once they have ended.
        QObject::connect(
            &F_Tavorim, &ui::TF_Tavorim::closedForGood, &application,
            [&application] { app::TThreadManager::WhenAllCompleted(&application, [] { QCoreApplication::quit(); }); },
            Qt::QueuedConnection);
        bool loggedIn = false;
        {
            ui::TF_LoginTavorim F_LoginTavorim(Global_Library, notifier);
            loggedIn = F_LoginTavorim.exec() == QDialog::Accepted;
        }
        if (loggedIn) {
            F_Tavorim.show();
            result = QApplication::exec();
        }
        FormConfirmClose.setParent(nullptr);
    }
    corvix::shutdownLibraries();
    return result;
}
