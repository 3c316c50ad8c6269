#pragma once

#include "app/U_CNPJs.h"
#include "app/clock.h"
#include "app/enginehost.h"
#include "app/ui/runengine.h"

#include <QMainWindow>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QSystemTrayIcon;
class QTableView;
class QTimer;
class QWidget;

namespace app {
class CnpjConexoesSelection;
class CnpjConexoesTable;
class DeveloperConnections;
class OwnedConnectionList;
class TGlobal_Library;
} // namespace app
namespace db {
class Connection;
}
namespace platform {
class SecretStore;
}

namespace ui {

class DeveloperPanels;
class LogView;
class Notifier;
class ResourceGridModel;
class TFormConfirmClose;
class ThreadsAtivasModel;

// The window's own intervals, beside the engine's.
struct WindowTimings {
    app::EngineTimings engine;
    std::chrono::milliseconds gridRefresh{5000};
    // One sleep of the forced stop's wait (at most 30 of them) and the pause after each disconnect.
    std::chrono::milliseconds forcedWaitStep{100};
    std::chrono::milliseconds disconnectPause{100};
};

// The main window: resources, log, run control, tray. It owns the connection list and, during a run, the company
// registry and the scheduler with its polling pass; workers reach it only through the hand-offs of EngineHost, on
// the UI thread.
class TF_Tavorim final : public QMainWindow, public app::EngineHost {
    Q_OBJECT

public:
    TF_Tavorim(app::TGlobal_Library& globalLibrary, TFormConfirmClose& confirmClose, Notifier& notifier,
               RunEngineFactory runEngineFactory, WindowTimings timings = {}, QWidget* parent = nullptr);
    ~TF_Tavorim() override;

    // EngineHost
    QObject* uiContext() override { return this; }
    void appendLogLine(const QString& line) override;
    void addWorkerRow(qint64 id, const QString& inicio, const QString& processo) override;
    void setWorkerStep(qint64 id, const QString& processo) override;
    void removeWorkerRow(qint64 id) override;
    [[nodiscard]] int workerRowCount() const override;

    // Run control and timers.
    void actStartExecute();
    void actStopExecute();
    void TimerTimer();
    void TimerRefreshTimer();
    void TimerStopTimer();
    void FinalizarProcesso();
    void TimerLimpezaTimer();
    void ReconectarConexoes();
    void LimparRecursosThreads();
    void LogCheck();

    // Tray.
    void actMostrarFormExecute();
    void actFechaFormExecute();

    // Developer mode: switched on, the connection list is loaded from the connection file (made from the login
    // when missing) and the side panel shown; switched off, the list is one clone of the login again. Raises
    // platform::Exception "Nenhuma conexão encontrada!" when switching on leaves no connection.
    void ShowDevMode(bool AShow);
    // Replaces the connection list by one clone of the login connection.
    void FDConnectionDefaultCreate();
    [[nodiscard]] std::vector<std::unique_ptr<db::Connection>>& conexoes() { return FConexoes; }
    // The connection the resource grid shows: a list connection in developer mode, otherwise the login's.
    // Nothing before the login.
    [[nodiscard]] db::Connection* gridConnection();
    [[nodiscard]] DeveloperPanels& developerPanels() { return *m_devPanels; }
    [[nodiscard]] app::CnpjConexoesTable& cnpjConexoes() { return *tCNPJConexoes; }

    // State, for the developer panels and tests.
    [[nodiscard]] bool running() const { return FThreadManager != nullptr; }
    [[nodiscard]] bool inDevMode() const { return FInDevMode; }
    [[nodiscard]] bool appClose() const { return FAppClose; }
    [[nodiscard]] int pollInterval() const;
    [[nodiscard]] LogView& log() { return *memLog; }
    [[nodiscard]] ResourceGridModel& resources() { return *m_resources; }
    [[nodiscard]] ThreadsAtivasModel& threadsAtivas() { return *tThreadsAtivas; }
    [[nodiscard]] QSystemTrayIcon& trayIcon() { return *triPrincipal; }
    [[nodiscard]] RunEngine* threadManager() { return FThreadManager.get(); }
    [[nodiscard]] const std::shared_ptr<app::TCnpjList>& cnpjList() const { return FCnpjList; }

    // Controls, as the developer panels and tests reach them.
    QPushButton* btnIniciar;
    QPushButton* btnParar;
    QCheckBox* ckbLogShow;
    QCheckBox* ckbStopForce;
    QWidget* pnlDevMode;
    QCheckBox* ckbDevMode;
    QCheckBox* ckbTestMode;
    QPushButton* btnThreadsExecuting;
    QLineEdit* edtTipoModelo;
    QWidget* pnlCNPJSConexoes;
    QStackedWidget* pgcCNPJSConexoes;
    QWidget* tbsLista;
    QWidget* tbsEdicao;
    QWidget* tbsThreadsAtivas;
    QTableView* grd_Consulta;
    QTableView* DBGrid1;
    QAction* actStart;
    QAction* actStop;
    QAction* actDevMode;
    QAction* actMostrarForm;
    QAction* actFechaForm;
    QTimer* Timer;
    QTimer* TimerRefresh;
    QTimer* TimerStop;
    QTimer* TimerLimpeza;

signals:
    // The window has closed for good: the program ends once the event loop has delivered what is pending.
    void closedForGood();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void DoAppClose();
    void minimizeToTray();
    void btnThreadsExecutingClick();
    void ckbTestModeClick(bool checked);
    void actDevModeExecute();
    void ckbDevModeClick(bool checked);
    // Attaches the resource grid to the list connection at this position (-1: the login connection) and opens it.
    void showGridOn(int position);
    // Opens the resource grid on its connection; a failure is logged with that connection's database.
    void openGrid();
    [[nodiscard]] int gridCurrentCompany() const;
    void buildDeveloperMode();
    void buildLayout();
    QWidget* buildTopBar();
    QWidget* buildControlBar();
    QWidget* buildGrid();
    QWidget* buildSidePanel();
    void updateNavigator();
    [[nodiscard]] bool gridConnected();
    [[nodiscard]] int queuedCount() const;

    app::TGlobal_Library& m_globalLibrary;
    TFormConfirmClose& m_confirmClose;
    Notifier& m_notifier;
    RunEngineFactory m_runEngineFactory;
    const WindowTimings m_timings;

    std::vector<std::unique_ptr<db::Connection>> FConexoes;
    QString FFileName;
    bool FInDevMode = false;
    int FTimerInterval = 60000;
    std::shared_ptr<app::TCnpjList> FCnpjList;
    std::unique_ptr<RunEngine> FThreadManager;
    bool FAppClose = false;

    // Developer mode: the connection table, where its passwords are kept, and the list and file behind the panels.
    app::CnpjConexoesTable* tCNPJConexoes;
    std::unique_ptr<platform::SecretStore> m_secrets;
    std::unique_ptr<app::OwnedConnectionList> m_connectionList;
    std::unique_ptr<app::DeveloperConnections> m_devConnections;
    std::unique_ptr<app::CnpjConexoesSelection> m_devSelection;
    DeveloperPanels* m_devPanels;
    // Position in FConexoes of the grid's connection; -1 (or a position the list no longer has) is the login's.
    int m_gridPosition = -1;

    LogView* memLog;
    QSplitter* Splitter;
    ResourceGridModel* m_resources;
    ThreadsAtivasModel* tThreadsAtivas;
    QLabel* m_navigatorInfo;
    QSystemTrayIcon* triPrincipal;
    QMenu* pmnTrayIcon;
    QPushButton* cxButton3;
};

} // namespace ui
