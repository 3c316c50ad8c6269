#pragma once

#include "app/developerconnections.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QStackedWidget;
class QTableView;
class QToolButton;
class QWidget;

namespace ui {

class ConnectionListModel;

// The developer side panel's list and editor pages: the connection list grid with its selection toggle, and the
// editor with its confirmations. The window lends its page control and the two pages to fill.
class DeveloperPanels final : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        // The poll timer is on: a run is active, and the editor does not save.
        std::function<bool()> runActive;
        // Shows the database of the connection at this position of the list in the resource grid.
        std::function<void(int position)> showConnection;
        std::function<void(const QString& message)> showError;
    };

    DeveloperPanels(app::DeveloperConnections& connections, QStackedWidget& pages, QWidget& listPage, QWidget& editPage,
                    Hooks hooks);

    // The grid's cell click: the selection column toggles the row, any column shows the row's database.
    void grd_CNPJConexoesDBTableView1CellClick(const QModelIndex& index);
    void sbtIncluirClick();
    void sbtAlterarClick();
    void sbtExcluirClick();
    void sbtCancelarClick();
    void sbtGravarClick();
    void sbtRefreshClick();

    // The pending operation of the editor (the tag of its panel); 0 before the first.
    [[nodiscard]] int pendingOperation() const { return m_tag; }

    QTableView* grd_CNPJConexoes;
    QToolButton* sbtIncluir;
    QToolButton* sbtAlterar;
    QToolButton* sbtExcluir;
    QToolButton* sbtRefresh;
    QWidget* pnlEditMain;
    QCheckBox* ckbSelecionado;
    QLineEdit* edtEmpresa;
    QLineEdit* edtBase;
    QLineEdit* edtUsuario;
    QLineEdit* edtSenha;
    QLabel* lblEditMsg;
    QToolButton* sbtGravar;
    QToolButton* sbtCancelar;

private:
    void buildListPage(QWidget& page);
    void buildEditPage(QWidget& page);
    void showEditor(int tag, const QString& message);
    void fillFromCurrentRow();
    // GetEditData: the editor's fields as a row; nothing (with the conversion error shown) when "Empresa" is not an
    // integer.
    [[nodiscard]] std::optional<app::CnpjConexao> GetEditData();
    void reportFailure(const std::exception& e);
    // After a reload that left connections, the resource grid shows the first one's database.
    void showFirstConnectionAfter(std::optional<app::DeveloperConnections::LoadResult> result);

    app::DeveloperConnections& m_connections;
    QStackedWidget& m_pages;
    QWidget& m_listPage;
    QWidget& m_editPage;
    Hooks m_hooks;
    ConnectionListModel* m_model;
    int m_tag = 0;
};

// Asks the operator for the password of a connection that has none kept (developer mode's connection file holds no
// passwords). Nothing when the operator cancels.
[[nodiscard]] std::optional<QString> askConnectionPassword(QWidget* parent, const QString& database,
                                                           const QString& user);

} // namespace ui
