/*
 * The main window that starts, watches and stops a polling run engine, showing a resource grid, a
 * log and, in developer mode, a side panel of per-company connections. Start packs live callbacks
 * into a RunContext and hands it to the injected factory, which returns the thread manager. From
 * then on Timer drives the manager, TimerRefresh reloads the grid and, after Stop, TimerStop waits
 * for workers to drain before FinalizarProcesso closes the list connections and drops the manager
 * and CNPJ list. TimerLimpeza runs from creation, reconnecting dropped list connections and
 * starting queued work. Closing with work pending sets FAppClose and stops first; the stop's end
 * closes the window.
 */
#include "app/ui/U_Tavorim.h"

#include "app/U_Global_Library.h"
#include "app/cnpjconexoes.h"
#include "app/cnpjconexoesselection.h"
#include "app/connectionfile.h"
#include "app/developerconnections.h"
#include "app/listconnection.h"
#include "app/ui/U_ConfirmClose.h"
#include "app/ui/developerpanels.h"
#include "app/ui/logview.h"
#include "app/ui/notifier.h"
#include "app/ui/resourcegridmodel.h"
#include "app/ui/theme.h"
#include "app/ui/threadsativasmodel.h"
#include "db/connection.h"
#include "platform/exception.h"
#include "platform/paths.h"
#include "platform/secretstore.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui {

namespace {

using platform::messageOf;

// The forced stop waits at most this many sleeps, logging after every tenth.
constexpr int kForcedWaitSleeps = 30;

} // namespace

// Builds the actions, timers and models before the layout, since the layout builders read all
// three. The window is then centred and FormCreate sets the starting state.
TF_Tavorim::TF_Tavorim(app::TGlobal_Library& globalLibrary, TFormConfirmClose& confirmClose, Notifier& notifier,
                       RunEngineFactory runEngineFactory, WindowTimings timings, QWidget* parent)
    : QMainWindow(parent)
    , m_globalLibrary(globalLibrary)
    , m_confirmClose(confirmClose)
    , m_notifier(notifier)
    , m_runEngineFactory(std::move(runEngineFactory))
    , m_timings(timings)
{
    setObjectName(u"F_Tavorim"_s);
    setWindowTitle(theme::kProgramName);
    setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    setPalette(theme::whitePalette());
    setAutoFillBackground(true);

    actStart = new QAction(u"Iniciar"_s, this);
    actStop = new QAction(u"Parar"_s, this);
    // Stop stays disabled until a start enables it; the buttons built later copy this state
    // through the actions' changed signal.
    actStop->setEnabled(false);
    actDevMode = new QAction(u"Modo Desenvolvedor."_s, this);
    actDevMode->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F12));
    // Adding the action to the window lets Ctrl+Shift+F12 work although no menu or button holds
    // it.
    addAction(actDevMode);
    actMostrarForm = new QAction(u"Abrir"_s, this);
    actFechaForm = new QAction(u"Fechar"_s, this);
    connect(actStart, &QAction::triggered, this, &TF_Tavorim::actStartExecute);
    connect(actStop, &QAction::triggered, this, &TF_Tavorim::actStopExecute);
    connect(actDevMode, &QAction::triggered, this, &TF_Tavorim::actDevModeExecute);
    connect(actMostrarForm, &QAction::triggered, this, &TF_Tavorim::actMostrarFormExecute);
    connect(actFechaForm, &QAction::triggered, this, &TF_Tavorim::actFechaFormExecute);

    Timer = new QTimer(this);
    TimerRefresh = new QTimer(this);
    TimerStop = new QTimer(this);
    TimerLimpeza = new QTimer(this);
    // Timer starts with pollInterval; ckbTestModeClick later swaps it between the test interval
    // and FTimerInterval. TimerLimpeza gets its interval in FormCreate.
    Timer->setInterval(m_timings.engine.pollInterval);
    TimerRefresh->setInterval(m_timings.gridRefresh);
    TimerStop->setInterval(m_timings.engine.stopMonitor);
    connect(Timer, &QTimer::timeout, this, &TF_Tavorim::TimerTimer);
    connect(TimerRefresh, &QTimer::timeout, this, &TF_Tavorim::TimerRefreshTimer);
    connect(TimerStop, &QTimer::timeout, this, &TF_Tavorim::TimerStopTimer);
    connect(TimerLimpeza, &QTimer::timeout, this, &TF_Tavorim::TimerLimpezaTimer);

    // The three models are parented to the window, which deletes them with itself.
    m_resources = new ResourceGridModel(this);
    tThreadsAtivas = new ThreadsAtivasModel(this);
    tCNPJConexoes = new app::CnpjConexoesTable(this);

    // The tray icon, inactive until the window hides in it; its menu is also the window's context menu, so "Abrir"
    // and "Fechar" stay reachable where the desktop has no tray. The desktop opens the menu on the context-menu
    // activation only: a menu opened by the first click of a double click would take the second one.
    triPrincipal = new QSystemTrayIcon(windowIcon(), this);
    triPrincipal->setToolTip(theme::kTrayHint);
    pmnTrayIcon = new QMenu(this);
    pmnTrayIcon->addAction(actMostrarForm);
    pmnTrayIcon->addAction(actFechaForm);
    triPrincipal->setContextMenu(pmnTrayIcon);
    connect(triPrincipal, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            actMostrarForm->trigger();
    });

    // Must follow the actions and models: buildControlBar copies the actions' texts, buildGrid
    // binds m_resources, and buildSidePanel binds tThreadsAtivas and hands tCNPJConexoes to the
    // developer connections.
    buildLayout();
    // Resized first, so that rect() is the new size when the window is centred on the primary
    // screen's free area. Without a primary screen the window keeps its default position.
    resize(1049, 566);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Runs last, as it sets the side panel's page and clears edtTipoModelo, both built by
    // buildLayout.
    FormCreate();
}

TF_Tavorim::~TF_Tavorim()
{
    // The panels go first: they refer to the developer connections, which go with the window's members.
    delete pnlCNPJSConexoes;
    // Queued workers that never started go before the registry they point to.
    if (FThreadManager)
        FThreadManager->ClearThreadQueue();
    // Drops only the window's reference to the CNPJ list; the RunContext of the last start was
    // given the same shared pointer.
    FThreadManager.reset();
    FCnpjList.reset();
}

// Lays out the window top to bottom: top bar, control bar, then a row holding the splitter (grid
// above log, 3 to 1) and the side panel. The log starts hidden and follows ckbLogShow. With
// collapsing off, neither pane can be dragged down to nothing.
void TF_Tavorim::buildLayout()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildTopBar());
    layout->addWidget(buildControlBar());

    memLog = new LogView(central);
    memLog->hide();
    Splitter = new QSplitter(Qt::Vertical, central);
    Splitter->setObjectName(u"Splitter"_s);
    Splitter->addWidget(buildGrid());
    Splitter->addWidget(memLog);
    Splitter->setStretchFactor(0, 3);
    Splitter->setStretchFactor(1, 1);
    Splitter->setChildrenCollapsible(false);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(6, 6, 6, 6);
    body->addWidget(Splitter, 1);
    body->addWidget(buildSidePanel());
    layout->addLayout(body, 1);
    setCentralWidget(central);
}

// The white title row with logo and version over a thin stripe. cxButton3 starts hidden; clicking
// it goes through close(), so closeEvent's confirmation still applies. A right-click on the bar
// shows the same Abrir and Fechar actions as the tray menu.
QWidget* TF_Tavorim::buildTopBar()
{
    auto* bar = new QWidget(this);
    bar->setAutoFillBackground(true);
    bar->setPalette(theme::whitePalette());
    auto* barLayout = new QVBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(0);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(10, 6, 10, 6);
    auto* logo = new QLabel(theme::kProgramName, bar);
    logo->setObjectName(u"logo"_s);
    QFont logoFont = logo->font();
    logoFont.setBold(true);
    logoFont.setPointSize(logoFont.pointSize() + 6);
    logo->setFont(logoFont);
    QPalette logoPalette = logo->palette();
    logoPalette.setColor(QPalette::WindowText, theme::kGreen);
    logo->setPalette(logoPalette);
    row->addWidget(logo);
    row->addStretch();
    row->addWidget(new QLabel(theme::kVersion, bar));
    cxButton3 = new QPushButton(u"&Sair"_s, bar);
    cxButton3->setObjectName(u"cxButton3"_s);
    cxButton3->hide();
    connect(cxButton3, &QPushButton::clicked, this, &QWidget::close);
    row->addWidget(cxButton3);
    barLayout->addLayout(row);

    auto* stripe = new QWidget(bar);
    stripe->setFixedHeight(4);
    stripe->setAutoFillBackground(true);
    stripe->setPalette(theme::titlePalette());
    barLayout->addWidget(stripe);

    bar->setContextMenuPolicy(Qt::ActionsContextMenu);
    bar->addAction(actMostrarForm);
    bar->addAction(actFechaForm);
    return bar;
}

// Start and Stop are plain buttons mirroring the actions: a click triggers the action, and the
// action's changed signal copies its enabled state back. The developer controls sit in pnlDevMode,
// which stays hidden until ShowDevMode(true).
QWidget* TF_Tavorim::buildControlBar()
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 6, 6, 0);

    btnIniciar = new QPushButton(actStart->text(), bar);
    btnIniciar->setObjectName(u"btnIniciar"_s);
    btnParar = new QPushButton(actStop->text(), bar);
    btnParar->setObjectName(u"btnParar"_s);
    btnParar->setEnabled(false);
    connect(btnIniciar, &QPushButton::clicked, actStart, &QAction::trigger);
    connect(btnParar, &QPushButton::clicked, actStop, &QAction::trigger);
    connect(actStart, &QAction::changed, btnIniciar, [this] { btnIniciar->setEnabled(actStart->isEnabled()); });
    connect(actStop, &QAction::changed, btnParar, [this] { btnParar->setEnabled(actStop->isEnabled()); });

    ckbLogShow = new QCheckBox(u"Mostrar Log."_s, bar);
    ckbLogShow->setObjectName(u"ckbLogShow"_s);
    connect(ckbLogShow, &QCheckBox::toggled, this, [this](bool checked) { memLog->setVisible(checked); });
    ckbStopForce = new QCheckBox(u"Forcar parada"_s, bar);
    ckbStopForce->setObjectName(u"ckbStopForce"_s);

    pnlDevMode = new QWidget(bar);
    pnlDevMode->setObjectName(u"pnlDevMode"_s);
    auto* dev = new QHBoxLayout(pnlDevMode);
    dev->setContentsMargins(0, 0, 0, 0);
    ckbDevMode = new QCheckBox(u"Modo Desenvolvedor."_s, pnlDevMode);
    ckbDevMode->setObjectName(u"ckbDevMode"_s);
    connect(ckbDevMode, &QCheckBox::clicked, this, &TF_Tavorim::ckbDevModeClick);
    ckbTestMode = new QCheckBox(u"Modo Teste."_s, pnlDevMode);
    ckbTestMode->setObjectName(u"ckbTestMode"_s);
    connect(ckbTestMode, &QCheckBox::clicked, this, &TF_Tavorim::ckbTestModeClick);
    btnThreadsExecuting = new QPushButton(u"Threads Executando"_s, pnlDevMode);
    btnThreadsExecuting->setObjectName(u"btnThreadsExecuting"_s);
    btnThreadsExecuting->setToolTip(u"Mostra lista de threads em execução"_s);
    connect(btnThreadsExecuting, &QPushButton::clicked, this, &TF_Tavorim::btnThreadsExecutingClick);
    edtTipoModelo = new QLineEdit(pnlDevMode);
    edtTipoModelo->setObjectName(u"edtTipoModelo"_s);
    edtTipoModelo->setMaximumWidth(80);
    dev->addWidget(ckbDevMode);
    dev->addWidget(ckbTestMode);
    dev->addWidget(btnThreadsExecuting);
    dev->addWidget(new QLabel(u"Tipo Modelo"_s, pnlDevMode));
    dev->addWidget(edtTipoModelo);
    pnlDevMode->hide();

    row->addWidget(btnIniciar);
    row->addWidget(btnParar);
    row->addSpacing(12);
    row->addWidget(ckbLogShow);
    row->addWidget(ckbStopForce);
    row->addSpacing(12);
    row->addWidget(pnlDevMode);
    row->addStretch();
    return bar;
}

// IdIntegracao and UltimaConsulta are hidden, but TimerRefreshTimer still reads IdIntegracao to
// keep the current row across a reload. StatusProcesso takes all leftover width.
QWidget* TF_Tavorim::buildGrid()
{
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);

    grd_Consulta = new QTableView(box);
    grd_Consulta->setObjectName(u"grd_Consulta"_s);
    grd_Consulta->setModel(m_resources);
    grd_Consulta->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grd_Consulta->setSelectionBehavior(QAbstractItemView::SelectRows);
    grd_Consulta->setSelectionMode(QAbstractItemView::SingleSelection);
    grd_Consulta->setWordWrap(true);
    grd_Consulta->verticalHeader()->hide();
    grd_Consulta->setColumnHidden(ResourceGridModel::IdIntegracao, true);
    grd_Consulta->setColumnHidden(ResourceGridModel::UltimaConsulta, true);
    grd_Consulta->horizontalHeader()->setStretchLastSection(false);
    grd_Consulta->horizontalHeader()->setSectionResizeMode(ResourceGridModel::StatusProcesso, QHeaderView::Stretch);
    grd_Consulta->setColumnWidth(ResourceGridModel::Empresa, 70);
    grd_Consulta->setColumnWidth(ResourceGridModel::Cnpj, 130);
    grd_Consulta->setColumnWidth(ResourceGridModel::Recurso, 70);
    grd_Consulta->setColumnWidth(ResourceGridModel::ProximaConsulta, 140);
    column->addWidget(grd_Consulta, 1);

    // The navigator: browse buttons and "[RecordIndex] de [RecordCount]".
    auto* navigator = new QHBoxLayout;
    // Each button maps (current row, row count) to a target row through move, then clamps it into
    // range. With 5 rows and row 4 current, navNext gives 5, clamped to 4. With no current row,
    // row 0 is assumed, so navPrior gives -1, clamped to 0. An empty grid ignores the click.
    const auto addButton = [&](QStyle::StandardPixmap icon, const QString& name, auto move) {
        auto* button = new QToolButton(box);
        button->setObjectName(name);
        button->setIcon(style()->standardIcon(icon));
        connect(button, &QToolButton::clicked, this, [this, move] {
            const int count = m_resources->rowCount();
            if (count == 0)
                return;
            const int current = grd_Consulta->currentIndex().isValid() ? grd_Consulta->currentIndex().row() : 0;
            grd_Consulta->selectRow(std::clamp(move(current, count), 0, count - 1));
        });
        navigator->addWidget(button);
    };
    addButton(QStyle::SP_MediaSkipBackward, u"navFirst"_s, [](int, int) { return 0; });
    addButton(QStyle::SP_MediaSeekBackward, u"navPrior"_s, [](int row, int) { return row - 1; });
    addButton(QStyle::SP_MediaSeekForward, u"navNext"_s, [](int row, int) { return row + 1; });
    addButton(QStyle::SP_MediaSkipForward, u"navLast"_s, [](int, int count) { return count - 1; });
    m_navigatorInfo = new QLabel(box);
    m_navigatorInfo->setObjectName(u"navigatorInfo"_s);
    navigator->addWidget(m_navigatorInfo);
    navigator->addStretch();
    column->addLayout(navigator);

    // The "x de y" label is refreshed whenever the model reloads or the current row moves.
    connect(m_resources, &QAbstractItemModel::modelReset, this, &TF_Tavorim::updateNavigator);
    connect(grd_Consulta->selectionModel(), &QItemSelectionModel::currentChanged, this, &TF_Tavorim::updateNavigator);
    updateNavigator();
    return box;
}

// The developer side panel is a stack of three pages: connection list, connection edit and active
// threads, the last showing tThreadsAtivas. The panel starts hidden. buildDeveloperMode runs last,
// as it needs the stack and both list pages.
QWidget* TF_Tavorim::buildSidePanel()
{
    pnlCNPJSConexoes = new QWidget(this);
    pnlCNPJSConexoes->setObjectName(u"pnlCNPJSConexoes"_s);
    pnlCNPJSConexoes->setMinimumWidth(300);
    auto* layout = new QVBoxLayout(pnlCNPJSConexoes);
    layout->setContentsMargins(0, 0, 0, 0);
    pgcCNPJSConexoes = new QStackedWidget(pnlCNPJSConexoes);
    pgcCNPJSConexoes->setObjectName(u"pgcCNPJSConexoes"_s);
    tbsLista = new QWidget(pgcCNPJSConexoes);
    tbsLista->setObjectName(u"tbsLista"_s);
    tbsEdicao = new QWidget(pgcCNPJSConexoes);
    tbsEdicao->setObjectName(u"tbsEdicao"_s);
    tbsThreadsAtivas = new QWidget(pgcCNPJSConexoes);
    tbsThreadsAtivas->setObjectName(u"tbsThreadsAtivas"_s);
    auto* threads = new QVBoxLayout(tbsThreadsAtivas);
    threads->setContentsMargins(0, 0, 0, 0);
    DBGrid1 = new QTableView(tbsThreadsAtivas);
    DBGrid1->setObjectName(u"DBGrid1"_s);
    DBGrid1->setModel(tThreadsAtivas);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    threads->addWidget(DBGrid1);
    pgcCNPJSConexoes->addWidget(tbsLista);
    pgcCNPJSConexoes->addWidget(tbsEdicao);
    pgcCNPJSConexoes->addWidget(tbsThreadsAtivas);
    layout->addWidget(pgcCNPJSConexoes);
    pnlCNPJSConexoes->hide();
    buildDeveloperMode();
    return pnlCNPJSConexoes;
}

// The connection file lives in the program folder. The owned list fills FConexoes from clones of
// the login library's connection template. The developer connections get the file, table, list and
// secret store, plus callbacks for logging and for asking a password. The panels' hooks report
// whether polling is running, point the grid at a list position and show errors through the
// notifier.
void TF_Tavorim::buildDeveloperMode()
{
    FFileName = QDir(platform::programFolder()).filePath(QString::fromLatin1(app::kConnectionFileName));
    m_secrets = platform::makeSecretStore();
    m_connectionList =
        std::make_unique<app::OwnedConnectionList>(FConexoes, [this] { return m_globalLibrary.connectionTemplate(); });
    m_devConnections = std::make_unique<app::DeveloperConnections>(
        FFileName, *tCNPJConexoes, *m_connectionList, *m_secrets, [this](const QString& line) { appendLogLine(line); },
        [this](const QString& database, const QString& user) { return askConnectionPassword(this, database, user); });
    m_devSelection = std::make_unique<app::CnpjConexoesSelection>(*tCNPJConexoes);
    m_devPanels = new DeveloperPanels(
        *m_devConnections, *pgcCNPJSConexoes, *tbsLista, *tbsEdicao,
        DeveloperPanels::Hooks{[this] { return Timer->isActive(); }, [this](int position) { showGridOn(position); },
                               [this](const QString& message) { m_notifier.error(this, message); }});
}

// Shows a 1-based position: no rows gives "0 de 0", rows with none current give "1 de 3", and the
// third of three current gives "3 de 3".
void TF_Tavorim::updateNavigator()
{
    const int count = m_resources->rowCount();
    const QModelIndex current = grd_Consulta->currentIndex();
    const int index = count == 0 ? 0 : (current.isValid() ? current.row() + 1 : 1);
    m_navigatorInfo->setText(QString::number(index) + u" de "_s + QString::number(count));
}

void TF_Tavorim::FormCreate()
{
    FInDevMode = false;
    FConexoes.clear();
    pgcCNPJSConexoes->setCurrentWidget(tbsLista);
    // FTimerInterval is the interval restored when test mode is unchecked. It is
    // pollIntervalAfterTestMode, not the pollInterval that Timer starts with.
    FTimerInterval = static_cast<int>(m_timings.engine.pollIntervalAfterTestMode.count());
    FAppClose = false;
    edtTipoModelo->clear();
    TimerLimpeza->setInterval(m_timings.engine.housekeeping);
    // Housekeeping starts here, before any run, and no code in the window stops it.
    TimerLimpeza->start();
}

void TF_Tavorim::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A window restored by the desktop (un-minimised) is not shown anew.
    if (!event->spontaneous())
        FormShow();
}

// Does nothing without a login connection. Otherwise it resets the list to the default connection,
// turns the grid back to the login connection and clears the log.
void TF_Tavorim::FormShow()
{
    if (!m_globalLibrary.hasConnection())
        return;
    FDConnectionDefaultCreate();
    // The list connection the grid may have shown is gone with the old list: the grid goes back to the login's.
    showGridOn(-1);
    memLog->clear();
}

void TF_Tavorim::FDConnectionDefaultCreate()
{
    m_connectionList->useDefaultConnection();
}

// A position inside FConexoes picks that list connection; -1 or an out-of-range position falls
// back to the login connection. For example, position 2 with two list connections uses the login
// one. Returns nullptr when there is no login connection.
db::Connection* TF_Tavorim::gridConnection()
{
    if (m_gridPosition >= 0 && m_gridPosition < static_cast<int>(FConexoes.size()))
        return FConexoes[static_cast<std::size_t>(m_gridPosition)].get();
    return m_globalLibrary.hasConnection() ? &m_globalLibrary.DBXConnection() : nullptr;
}

// Closed before reopening, so a failed or impossible open leaves the grid empty instead of showing
// the former connection's rows.
void TF_Tavorim::showGridOn(int position)
{
    m_gridPosition = position;
    m_resources->close();
    openGrid();
}

// Load errors are logged with the database name rather than raised. This matters because the
// refresh timer calls this on every tick.
void TF_Tavorim::openGrid()
{
    db::Connection* connection = gridConnection();
    if (connection == nullptr)
        return;
    try {
        m_resources->refresh(*connection);
    } catch (const std::exception& e) {
        appendLogLine(connection->databaseName() + u"|Erro ao conectar: "_s + messageOf(e));
    }
}

void TF_Tavorim::appendLogLine(const QString& line)
{
    memLog->appendLine(line);
}

// Worker-row helpers keyed by the worker id, forwarding to the active-threads model.
void TF_Tavorim::addWorkerRow(qint64 id, const QString& inicio, const QString& processo)
{
    tThreadsAtivas->addRow(id, inicio, processo);
}

void TF_Tavorim::setWorkerStep(qint64 id, const QString& processo)
{
    tThreadsAtivas->setStep(id, processo);
}

void TF_Tavorim::removeWorkerRow(qint64 id)
{
    tThreadsAtivas->removeRow(id);
}

int TF_Tavorim::workerRowCount() const
{
    return tThreadsAtivas->rowCount();
}

int TF_Tavorim::pollInterval() const
{
    return Timer->interval();
}

int TF_Tavorim::queuedCount() const
{
    // Reads 0 when no run engine exists, before the first start or after FinalizarProcesso.
    return FThreadManager ? FThreadManager->Count() : 0;
}

// Clears the thread table and checks the log first, then flips the actions, so the buttons follow.
// Each start gets a fresh CNPJ list.
void TF_Tavorim::actStartExecute()
{
    LimparRecursosThreads();
    actStart->setEnabled(false);
    actStop->setEnabled(true);
    Timer->start();
    TimerRefresh->start();
    FCnpjList = std::make_shared<app::TCnpjList>();
    // The context holds callbacks rather than values, so the engine sees the live state each time:
    // running means Timer is active, so a stop is seen as soon as Timer stops. Test mode, model
    // type and developer mode are read from the UI the same way.
    RunContext context{*this,
                       FCnpjList,
                       FConexoes,
                       [this] { return Timer->isActive(); },
                       [this] { return ckbTestMode->isChecked(); },
                       [this] { return edtTipoModelo->text(); },
                       [this] { return FInDevMode; },
                       m_timings.engine};
    context.logCheck = [this] { LogCheck(); };
    context.devConnections = [this] { return m_devSelection.get(); };
    FThreadManager = m_runEngineFactory(context);
    // LimparRecursosThreads above closes the table, so it is opened again here for the new run's
    // workers.
    if (!tThreadsAtivas->isOpen())
        tThreadsAtivas->open();
    appendLogLine(u"Processo iniciado."_s);
}

// Stopping polling is itself the stop request, as the engine's running callback reads Timer. Start
// stays disabled until FinalizarProcesso, and TimerStop then checks on each tick whether the
// workers have drained.
void TF_Tavorim::actStopExecute()
{
    Timer->stop();
    TimerRefresh->stop();
    actStop->setEnabled(false);
    appendLogLine(u"Solicitando parada do processo..."_s);
    TimerStop->start();
}

void TF_Tavorim::TimerTimer()
{
    // The null check covers ticks after FinalizarProcesso has dropped the manager.
    if (FThreadManager)
        FThreadManager->TimerExecute();
}

// Reloads the grid and puts the selection back on the row with the same IdIntegracao. If that row
// is gone, or none was current, the selection is left as the reload left it. Updates stay off so
// the reload and reselection paint once.
void TF_Tavorim::TimerRefreshTimer()
{
    // The current row stays current across the refresh.
    const QModelIndex current = grd_Consulta->currentIndex();
    const QString currentId = current.isValid()
                                  ? m_resources->index(current.row(), ResourceGridModel::IdIntegracao).data().toString()
                                  : QString();
    grd_Consulta->setUpdatesEnabled(false);
    openGrid();
    if (const int row = m_resources->rowOfId(currentId); row >= 0)
        grd_Consulta->selectRow(row);
    grd_Consulta->setUpdatesEnabled(true);
}

bool TF_Tavorim::gridConnected()
{
    const db::Connection* connection = gridConnection();
    return connection != nullptr && connection->connected();
}

// Called on each stop-monitor tick. If both the active rows and the queue are empty, the run ends
// now. Without Forcar parada it only logs and waits for the next tick. With it, this tick blocks
// for up to kForcedWaitSleeps steps of forcedWaitStep, logging after steps 10, 20 and 30. It then
// ends the run even if workers remain.
void TF_Tavorim::TimerStopTimer()
{
    // The thread table is closed here when the grid connection is gone or disconnected.
    if (!gridConnected())
        tThreadsAtivas->close();

    if (tThreadsAtivas->rowCount() == 0 && queuedCount() == 0) {
        TimerStop->stop();
        FinalizarProcesso();
        return;
    }
    const auto waiting = [this] {
        return QString::number(tThreadsAtivas->rowCount()) + u" ativas, "_s + QString::number(queuedCount()) +
               u" na fila"_s;
    };
    if (!ckbStopForce->isChecked()) {
        appendLogLine(u"Aguardando threads: "_s + waiting());
        return;
    }
    // The forced wait blocks the UI thread, as the operator asked for an end now.
    for (int sleeps = 1; sleeps <= kForcedWaitSleeps; ++sleeps) {
        if (tThreadsAtivas->rowCount() == 0 && queuedCount() == 0)
            break;
        QThread::msleep(static_cast<unsigned long>(m_timings.forcedWaitStep.count()));
        if (sleeps % 10 == 0)
            appendLogLine(u"Aguardando término das threads... "_s + waiting());
    }
    TimerStop->stop();
    FinalizarProcesso();
}

// Disconnects each connected list connection, pausing after each one; an error on one does not
// stop the others. It then clears the thread table, empties the queue, drops the manager and drops
// the CNPJ list.
void TF_Tavorim::FinalizarProcesso()
{
    try {
        for (const auto& connection : FConexoes) {
            try {
                if (connection->connected()) {
                    connection->disconnect();
                    QThread::msleep(static_cast<unsigned long>(m_timings.disconnectPause.count()));
                }
            } catch (const std::exception&) {
                // A connection that cannot be closed cleanly is left to the housekeeping timer.
            }
        }
        LimparRecursosThreads();
        if (FThreadManager) {
            FThreadManager->ClearThreadQueue();
            FThreadManager.reset();
        }
        FCnpjList.reset();
    } catch (const std::exception& e) {
        actStart->setEnabled(true);
        m_notifier.error(this, messageOf(e));
        return;
    }
    actStart->setEnabled(true);
    appendLogLine(u"Processo encerrado. Conexões fechadas."_s);
    // Set by closeEvent when a close had to wait for this stop. This second close() skips the
    // dialog and exits.
    if (FAppClose)
        close();
}

// Reconnects first, so queued work started next finds its connections up where possible. The queue
// is logged and started only when it is not empty.
void TF_Tavorim::TimerLimpezaTimer()
{
    ReconectarConexoes();
    if (FThreadManager && FThreadManager->Count() > 0) {
        appendLogLine(u"Threads na fila: "_s + QString::number(FThreadManager->Count()));
        FThreadManager->IniciarExecucao();
    }
}

// Null entries are skipped. A failed reconnect is logged and the loop goes on with the next
// connection. The outer catch covers connected() itself throwing.
void TF_Tavorim::ReconectarConexoes()
{
    for (const auto& connection : FConexoes) {
        if (!connection)
            continue;
        const QString database = connection->databaseName();
        try {
            if (!connection->connected()) {
                try {
                    connection->connect();
                    appendLogLine(u"Conexão reconectada: "_s + database);
                } catch (const std::exception& e) {
                    appendLogLine(u"Erro ao reconectar: "_s + database + u" - "_s + messageOf(e));
                }
            }
        } catch (const std::exception& e) {
            appendLogLine(u"Erro na conexão: "_s + database + u" - "_s + messageOf(e));
        }
    }
}

void TF_Tavorim::LimparRecursosThreads()
{
    if (tThreadsAtivas->isOpen())
        tThreadsAtivas->close();
    LogCheck();
}

void TF_Tavorim::LogCheck()
{
    memLog->LogCheck();
}

// With FAppClose already set, this is the close from the end of a stop and goes straight to
// DoAppClose. Otherwise the dialog decides. Minimizar hides to the tray, and any choice but Fechar
// cancels. Fechar with active or queued workers marks FAppClose and stops first.
void TF_Tavorim::closeEvent(QCloseEvent* event)
{
    if (!FAppClose) {
        m_confirmClose.exec();
        if (m_confirmClose.rbMinimizar->isChecked()) {
            minimizeToTray();
            event->ignore();
            return;
        }
        if (!m_confirmClose.rbFechar->isChecked()) {
            event->ignore();
            return;
        }
        if (queuedCount() > 0 || tThreadsAtivas->rowCount() > 0) {
            FAppClose = true;
            event->ignore();
            // A stop already under way is not started again; its end closes the window.
            if (actStop->isEnabled())
                actStop->trigger();
            return;
        }
    }
    DoAppClose();
    event->accept();
}

// Hides the tray icon before emitting closedForGood, so no icon outlives the closed window.
void TF_Tavorim::DoAppClose()
{
    LimparRecursosThreads();
    FConexoes.clear();
    triPrincipal->hide();
    emit closedForGood();
}

void TF_Tavorim::minimizeToTray()
{
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        triPrincipal->show();
        hide();
    } else {
        // Without a tray the window stays on the taskbar; "Abrir" and "Fechar" are on its context menu.
        showMinimized();
    }
}

// Both paths end in FormShow: show() on a hidden window raises a non-spontaneous show event, and a
// minimised window calls it directly. The tray icon is hidden once the window is back.
void TF_Tavorim::actMostrarFormExecute()
{
    if (isHidden())
        show();
    else
        // Restored from the taskbar fallback: shown anew, as from the tray.
        FormShow();
    showNormal();
    raise();
    activateWindow();
    triPrincipal->hide();
}

void TF_Tavorim::actFechaFormExecute()
{
    close();
}

// On first use with no connection file, the file is created from the login connection: the grid's
// current company, database, user and password. Turning the mode on loads the file into FConexoes
// and, when it loads, points the grid at the first list connection. Turning it off goes back to
// the default connection and the login grid. Errors are thrown to ckbDevModeClick, which shows
// them.
void TF_Tavorim::ShowDevMode(bool AShow)
{
    if (AShow && !m_devConnections->fileExists()) {
        const db::Connection* grid = gridConnection();
        if (grid == nullptr)
            throw platform::Exception(u"Nenhuma conexão de login"_s);
        m_devConnections->createFromLogin(gridCurrentCompany(), grid->databaseName(), grid->params().userName(),
                                          grid->params().password());
    }
    FInDevMode = AShow;
    pnlDevMode->setVisible(AShow);
    ckbDevMode->setChecked(AShow);
    pnlCNPJSConexoes->setVisible(AShow);
    m_resources->close();
    if (AShow) {
        const auto loaded = m_devConnections->CarregarConexoesDoJSON();
        if (FConexoes.empty())
            throw platform::Exception(u"Nenhuma conexão encontrada!"_s);
        // A file that failed to load leaves the login's clone, and the grid where it was.
        if (loaded == app::DeveloperConnections::LoadResult::Loaded)
            m_gridPosition = 0;
    } else {
        FDConnectionDefaultCreate();
        m_gridPosition = -1;
    }
    openGrid();
}

// Reads Empresa from the current row, or from row 0 when none is current. An empty grid or text
// that is not a number gives 0.
int TF_Tavorim::gridCurrentCompany() const
{
    if (m_resources->rowCount() == 0)
        return 0;
    const QModelIndex current = grd_Consulta->currentIndex();
    const int row = current.isValid() ? current.row() : 0;
    return m_resources->index(row, ResourceGridModel::Empresa).data().toString().toInt();
}

// The shortcut only turns the mode on; turning it off is left to the checkbox.
void TF_Tavorim::actDevModeExecute()
{
    if (!FInDevMode)
        ckbDevModeClick(true);
}

void TF_Tavorim::ckbDevModeClick(bool checked)
{
    try {
        ShowDevMode(checked);
    } catch (const std::exception& e) {
        m_notifier.error(this, messageOf(e));
    }
}

// Toggles between the threads page and the list; from the edit page it goes to the threads page.
void TF_Tavorim::btnThreadsExecutingClick()
{
    pgcCNPJSConexoes->setCurrentWidget(pgcCNPJSConexoes->currentWidget() == tbsThreadsAtivas ? tbsLista
                                                                                             : tbsThreadsAtivas);
}

void TF_Tavorim::ckbTestModeClick(bool checked)
{
    // The new interval applies to Timer whether or not a run is active. Unchecking always restores
    // FTimerInterval, which is not the interval Timer was created with.
    Timer->setInterval(checked ? static_cast<int>(m_timings.engine.pollIntervalTestMode.count()) : FTimerInterval);
}

} // namespace ui
