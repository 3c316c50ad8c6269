/*
 * Builds and drives the developer side panel: a list page with a grid of connections and four
 * buttons, and an edit page with a row's fields. Grid clicks and saves go to DeveloperConnections,
 * which owns the table. The panels only set the current row, toggle the selection, or reach the
 * window through Hooks. The editor keeps its pending operation in m_tag, set by showEditor when
 * Incluir, Alterar or Excluir opens it. sbtGravarClick then reads m_tag to choose what Gravar
 * does. Exceptions from the connection layer are caught in each slot and shown through showError
 * instead of leaving the slot.
 */
#include "app/ui/developerpanels.h"

#include "app/ui/connectionlistmodel.h"
#include "platform/exception.h"
#include "platform/inifile.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui {
namespace {

// Builds a flat (auto-raised) tool button whose caption also serves as its tooltip.
QToolButton* speedButton(QWidget* parent, const QString& name, const QString& hint)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(hint);
    button->setToolTip(hint);
    button->setAutoRaise(true);
    return button;
}

QLineEdit* plainEdit(QWidget* parent, const QString& name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

} // namespace

// Ownership goes through Qt parenting: the page control owns the panels, and the panels own the
// model.
DeveloperPanels::DeveloperPanels(app::DeveloperConnections& connections, QStackedWidget& pages, QWidget& listPage,
                                 QWidget& editPage, Hooks hooks)
    : QObject(&pages)
    , m_connections(connections)
    , m_pages(pages)
    , m_listPage(listPage)
    , m_editPage(editPage)
    , m_hooks(std::move(hooks))
    , m_model(new ConnectionListModel(connections.table(), this))
{
    buildListPage(listPage);
    buildEditPage(editPage);
}

void DeveloperPanels::buildListPage(QWidget& page)
{
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    grd_CNPJConexoes = new QTableView(&page);
    grd_CNPJConexoes->setObjectName(u"grd_CNPJConexoes"_s);
    grd_CNPJConexoes->setModel(m_model);
    // The grid is never edited in place; the selection column is toggled through cell clicks
    // instead.
    grd_CNPJConexoes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grd_CNPJConexoes->setSelectionBehavior(QAbstractItemView::SelectRows);
    grd_CNPJConexoes->setSelectionMode(QAbstractItemView::SingleSelection);
    grd_CNPJConexoes->setSortingEnabled(false);
    grd_CNPJConexoes->horizontalHeader()->setSectionsMovable(false);
    grd_CNPJConexoes->horizontalHeader()->setSectionResizeMode(ConnectionListModel::Selected, QHeaderView::Fixed);
    grd_CNPJConexoes->horizontalHeader()->setSectionResizeMode(ConnectionListModel::Base, QHeaderView::Stretch);
    // The fixed 34-pixel first column holds only the check box, and the database column stretches
    // over the remaining width.
    grd_CNPJConexoes->setColumnWidth(ConnectionListModel::Selected, 34);
    layout->addWidget(grd_CNPJConexoes);
    connect(grd_CNPJConexoes, &QTableView::clicked, this, &DeveloperPanels::grd_CNPJConexoesDBTableView1CellClick);
    // The grid follows the table's current row (a reload puts it on the first).
    connect(&m_connections.table(), &app::CnpjConexoesTable::currentRowChanged, this, [this](int row) {
        // A negative row, meaning no current row, leaves the grid's selection as it was.
        if (row >= 0)
            grd_CNPJConexoes->selectRow(row);
    });

    auto* buttons = new QHBoxLayout;
    sbtIncluir = speedButton(&page, u"sbtIncluir"_s, u"Incluir"_s);
    sbtAlterar = speedButton(&page, u"sbtAlterar"_s, u"Alterar"_s);
    sbtExcluir = speedButton(&page, u"sbtExcluir"_s, u"Excluir"_s);
    sbtRefresh = speedButton(&page, u"sbtRefresh"_s, u"Atualizar"_s);
    for (QToolButton* button : {sbtIncluir, sbtAlterar, sbtExcluir, sbtRefresh})
        buttons->addWidget(button);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(sbtIncluir, &QToolButton::clicked, this, &DeveloperPanels::sbtIncluirClick);
    connect(sbtAlterar, &QToolButton::clicked, this, &DeveloperPanels::sbtAlterarClick);
    connect(sbtExcluir, &QToolButton::clicked, this, &DeveloperPanels::sbtExcluirClick);
    connect(sbtRefresh, &QToolButton::clicked, this, &DeveloperPanels::sbtRefreshClick);
}

void DeveloperPanels::buildEditPage(QWidget& page)
{
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    pnlEditMain = new QWidget(&page);
    pnlEditMain->setObjectName(u"pnlEditMain"_s);
    auto* form = new QFormLayout(pnlEditMain);
    ckbSelecionado = new QCheckBox(u"Selecionado"_s, pnlEditMain);
    ckbSelecionado->setObjectName(u"ckbSelecionado"_s);
    edtEmpresa = plainEdit(pnlEditMain, u"edtEmpresa"_s);
    edtBase = plainEdit(pnlEditMain, u"edtBase"_s);
    edtUsuario = plainEdit(pnlEditMain, u"edtUsuario"_s);
    edtSenha = plainEdit(pnlEditMain, u"edtSenha"_s);
    edtSenha->setEchoMode(QLineEdit::Password);
    lblEditMsg = new QLabel(pnlEditMain);
    lblEditMsg->setObjectName(u"lblEditMsg"_s);
    lblEditMsg->setAlignment(Qt::AlignCenter);
    form->addRow(ckbSelecionado);
    form->addRow(u"Empresa"_s, edtEmpresa);
    form->addRow(u"Base"_s, edtBase);
    form->addRow(u"Usuário"_s, edtUsuario);
    form->addRow(u"Senha"_s, edtSenha);
    form->addRow(lblEditMsg);
    layout->addWidget(pnlEditMain);
    layout->addStretch();

    auto* buttons = new QHBoxLayout;
    sbtGravar = speedButton(&page, u"sbtGravar"_s, u"Gravar"_s);
    sbtCancelar = speedButton(&page, u"sbtCancelar"_s, u"Cancelar"_s);
    buttons->addStretch();
    buttons->addWidget(sbtGravar);
    buttons->addWidget(sbtCancelar);
    layout->addLayout(buttons);
    connect(sbtGravar, &QToolButton::clicked, this, &DeveloperPanels::sbtGravarClick);
    connect(sbtCancelar, &QToolButton::clicked, this, &DeveloperPanels::sbtCancelarClick);
}

void DeveloperPanels::grd_CNPJConexoesDBTableView1CellClick(const QModelIndex& index)
{
    app::CnpjConexoesTable& table = m_connections.table();
    // A click on a closed table, or outside any cell, does nothing.
    if (!table.isOpen() || !index.isValid())
        return;
    const int row = index.row();
    // The row is made current before anything else, so it is also the row that Alterar and Excluir
    // will fill the editor from.
    table.setCurrentRow(row);
    try {
        // Only the selection column toggles the row; a click on any other column just shows the
        // row's connection.
        if (index.column() == ConnectionListModel::Selected)
            m_connections.toggleSelected(row);
    } catch (const std::exception& e) {
        // When the toggle fails, the error is reported and the grid is not moved to that
        // connection.
        reportFailure(e);
        return;
    }
    // A row whose connection is gone (the window was shown again) is reported, never followed.
    const auto position = m_connections.connectionPosition(row);
    if (!position) {
        // The message shows connindex - 1. For example, a row with connindex 3 whose connection is
        // gone reads "(2)". A row past the table's end takes 0 and reads "(-1)".
        const int connindex = row < table.rowCount() ? table.rows().at(row).connindex : 0;
        m_hooks.showError(u"Índice da lista fora dos limites (%1)"_s.arg(connindex - 1));
        return;
    }
    m_hooks.showConnection(*position);
}

void DeveloperPanels::showEditor(int tag, const QString& message)
{
    // The tag stays set until another operation opens the editor; sbtGravarClick casts it back to
    // an EditOperation.
    m_pages.setCurrentWidget(&m_editPage);
    m_tag = tag;
    lblEditMsg->setText(message);
}

void DeveloperPanels::sbtIncluirClick()
{
    showEditor(static_cast<int>(app::EditOperation::Include), u"Confirma Inclusão?"_s);
    for (QLineEdit* edit : {edtEmpresa, edtBase, edtUsuario, edtSenha})
        edit->clear();
    // A new row has no kept password, so the "(guardada)" hint left by an earlier Alterar or
    // Excluir is removed. The row also starts out selected.
    edtSenha->setPlaceholderText({});
    ckbSelecionado->setChecked(true);
    edtEmpresa->setFocus();
}

void DeveloperPanels::sbtAlterarClick()
{
    showEditor(static_cast<int>(app::EditOperation::Change), u"Confirma Alterações?"_s);
    fillFromCurrentRow();
}

void DeveloperPanels::sbtExcluirClick()
{
    showEditor(static_cast<int>(app::EditOperation::Delete), u"Confirma Exclusão?"_s);
    fillFromCurrentRow();
}

void DeveloperPanels::fillFromCurrentRow()
{
    const app::CnpjConexao* row = m_connections.table().current();
    // With no current row, every field is emptied and the box is unchecked.
    ckbSelecionado->setChecked(row && row->selected);
    edtEmpresa->setText(row ? QString::number(row->empresa) : QString());
    edtBase->setText(row ? row->base : QString());
    edtUsuario->setText(row ? row->usuario : QString());
    // The kept password never goes into a widget: left empty, the row keeps it.
    edtSenha->clear();
    // The hint only signals that a password is kept; its text is never loaded.
    edtSenha->setPlaceholderText(row && row->senha ? u"(guardada)"_s : QString());
}

void DeveloperPanels::sbtCancelarClick()
{
    // Leaving the editor wipes any typed password so it does not linger in the widget.
    edtSenha->clear();
    m_pages.setCurrentWidget(&m_listPage);
}

std::optional<app::CnpjConexao> DeveloperPanels::GetEditData()
{
    app::CnpjConexao row;
    // The company field must parse under parseDelphiInteger's rules. Otherwise the error is shown
    // and no row is produced, and the editor keeps what was typed.
    if (!platform::parseDelphiInteger(edtEmpresa->text(), row.empresa)) {
        m_hooks.showError(u"'%1' não é um valor inteiro válido"_s.arg(edtEmpresa->text()));
        return std::nullopt;
    }
    row.base = edtBase->text();
    row.usuario = edtUsuario->text();
    row.selected = ckbSelecionado->isChecked();
    const bool change = m_tag == static_cast<int>(app::EditOperation::Change);
    // On Change an empty field leaves senha unset, so the kept password survives. On Include the
    // field's text, even when empty, becomes the password.
    if (!change || !edtSenha->text().isEmpty())
        row.senha = edtSenha->text();
    return row;
}

void DeveloperPanels::sbtGravarClick()
{
    // The cast is made before the range check, but the value is only used once m_tag is known to
    // be between 1 and 3.
    const auto operation = static_cast<app::EditOperation>(m_tag);
    // Nothing is saved while a run is active or before any operation was chosen (m_tag 0). In
    // every case the password field is cleared and the list page comes back.
    if (!m_hooks.runActive() && m_tag >= 1 && m_tag <= 3) {
        // Delete skips the editor's fields and passes an empty row, so an invalid Empresa cannot
        // block it.
        std::optional<app::CnpjConexao> row = operation == app::EditOperation::Delete
                                                  ? std::optional<app::CnpjConexao>(app::CnpjConexao{})
                                                  : GetEditData();
        if (row) {
            try {
                // When the save leaves the list loaded with connections, the resource grid is
                // pointed at the first one.
                showFirstConnectionAfter(m_connections.Gravar(operation, *row, false));
            } catch (const std::exception& e) {
                reportFailure(e);
            }
        }
    }
    edtSenha->clear();
    m_pages.setCurrentWidget(&m_listPage);
}

void DeveloperPanels::sbtRefreshClick()
{
    try {
        // Re-reads the connection list. After a successful load the grid moves to the first
        // connection, and any failure is shown as a message.
        showFirstConnectionAfter(m_connections.CarregarConexoesDoJSON());
    } catch (const std::exception& e) {
        reportFailure(e);
    }
}

void DeveloperPanels::showFirstConnectionAfter(std::optional<app::DeveloperConnections::LoadResult> result)
{
    // Any other result, or no result at all, leaves the grid on the connection it already shows.
    if (result == app::DeveloperConnections::LoadResult::Loaded)
        m_hooks.showConnection(0);
}

void DeveloperPanels::reportFailure(const std::exception& e)
{
    m_hooks.showError(platform::messageOf(e));
}

std::optional<QString> askConnectionPassword(QWidget* parent, const QString& database, const QString& user)
{
    bool ok = false;
    // The password is typed with hidden echo. Cancelling yields nothing, which differs from an
    // empty password confirmed with OK.
    const QString password = QInputDialog::getText(parent, u"Senha"_s, u"Senha de %1 na base %2:"_s.arg(user, database),
                                                   QLineEdit::Password, QString(), &ok);
    if (!ok)
        return std::nullopt;
    return password;
}

} // namespace ui
