#pragma once

// A scripted stand-in for a company's component operations (app::DfeService), for the engine tests that check the
// worker's bookkeeping without the HTTPS stand-in.
//
//     auto company = enginetest::fakeCompany(data);               // a TCnpj with two fakes, CodigoUF "35"
//     company.nfe->answer(FakeDfeService::Consulta, answerXml);   // the next query returns this text
//     company.nfe->fail(FakeDfeService::Consulta, platform::Exception("timeout"));   // the one after raises
//     company.nfe->setDefault(FakeDfeService::Unzip, [](const QStringList& a) { return decode(a[0]); });
//     company.nfe->setTipoAmbiente("2");                           // configured for homologation
//     ... run a worker ...
//     EXPECT_EQ(company.nfe->calls(), (QList<FakeDfeService::Call>{{FakeDfeService::Consulta, {"35", cnpj, nsu}}}));
//
// Each operation takes the next scripted step of its own queue; when that queue is empty, its default handler; when
// there is none, it raises platform::Exception "FakeDfeService: nada previsto para <operation>". Calls are recorded
// with their arguments as text, in order. Safe to script and read from the test's thread while a worker calls it.

#include "app/U_CNPJ.h"
#include "app/dfeservice.h"
#include "platform/exception.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <variant>

namespace enginetest {

class FakeDfeService final : public app::DfeService {
public:
    enum Operation { Consulta, Unzip, Manifestacao };

    struct Call {
        Operation operation;
        QStringList arguments;
        bool operator==(const Call&) const = default;
    };
    // Computes the result from the call's arguments (may raise).
    using Handler = std::function<QString(const QStringList& arguments)>;

    // The next call of the operation returns the text.
    void answer(Operation operation, const QString& text) { push(operation, Step{text}); }
    // The next call of the operation raises the exception (copied as its dynamic type is not known here: pass the
    // exception object itself, e.g. fail(Consulta, nfe::EkvoNFeException(...)) or a platform::Exception).
    template <typename E> void fail(Operation operation, const E& error)
    {
        push(operation, Step{std::make_exception_ptr(error)});
    }
    // The next call of the operation runs the handler.
    void handle(Operation operation, Handler handler) { push(operation, Step{std::move(handler)}); }
    // What the operation does once its queue is empty.
    void setDefault(Operation operation, Handler handler)
    {
        const QMutexLocker locker(&m_lock);
        m_defaults.insert(operation, std::move(handler));
    }

    // The environment the fake's component is configured for; "1" (production) unless set.
    void setTipoAmbiente(const QString& tpAmb)
    {
        const QMutexLocker locker(&m_lock);
        m_tipoAmbiente = tpAmb;
    }

    [[nodiscard]] QList<Call> calls() const
    {
        const QMutexLocker locker(&m_lock);
        return m_calls;
    }
    [[nodiscard]] QList<Call> calls(Operation operation) const
    {
        QList<Call> result;
        for (const Call& call : calls())
            if (call.operation == operation)
                result.append(call);
        return result;
    }
    // Scripted steps not used yet.
    [[nodiscard]] qsizetype pending(Operation operation) const
    {
        const QMutexLocker locker(&m_lock);
        return m_steps.value(operation).size();
    }

    [[nodiscard]] QString ConsultarDistribuicaoDFe(const QString& aCodigoUF, const QString& aCNPJCPF,
                                                   const QString& aNSU) override
    {
        return run(Consulta, {aCodigoUF, aCNPJCPF, aNSU});
    }
    [[nodiscard]] QByteArray DescompactarXMLZipUtf8(const QString& aXML) override
    {
        return run(Unzip, {aXML}).toUtf8();
    }
    [[nodiscard]] QString EnviarManifestacaoDestinatario(int aTpEvento, const QString& aNotaID, const QString& aCNPJCPF,
                                                         const QString& aJustificativa, const QString& aDataHoraEvento,
                                                         int aSequenciaEvento, const QString& aFusoHorario,
                                                         const QString& aCOrgao) override
    {
        return run(Manifestacao, {QString::number(aTpEvento), aNotaID, aCNPJCPF, aJustificativa, aDataHoraEvento,
                                  QString::number(aSequenciaEvento), aFusoHorario, aCOrgao});
    }

    [[nodiscard]] QString TipoAmbiente() const override
    {
        const QMutexLocker locker(&m_lock);
        return m_tipoAmbiente;
    }

    void SetOnLogFailure(const LogFailureReport& report) override
    {
        const QMutexLocker locker(&m_lock);
        m_logFailureReport = report;
    }
    // As a component says a log it could not write; false when nobody listens.
    bool reportLogFailure(const QString& message)
    {
        LogFailureReport report;
        {
            const QMutexLocker locker(&m_lock);
            report = m_logFailureReport;
        }
        if (!report)
            return false;
        report(message);
        return true;
    }

    [[nodiscard]] static QString operationName(Operation operation)
    {
        switch (operation) {
        case Consulta:
            return QStringLiteral("ConsultarDistribuicaoDFe");
        case Unzip:
            return QStringLiteral("DescompactarXMLZip");
        case Manifestacao:
            return QStringLiteral("EnviarManifestacaoDestinatario");
        }
        return QString();
    }

private:
    using Step = std::variant<QString, std::exception_ptr, Handler>;

    void push(Operation operation, Step step)
    {
        const QMutexLocker locker(&m_lock);
        m_steps[operation].enqueue(std::move(step));
    }

    QString run(Operation operation, const QStringList& arguments)
    {
        Step step;
        {
            const QMutexLocker locker(&m_lock);
            m_calls.append({operation, arguments});
            QQueue<Step>& queue = m_steps[operation];
            if (!queue.isEmpty())
                step = queue.dequeue();
            else if (m_defaults.contains(operation))
                step = m_defaults.value(operation);
            else
                throw platform::Exception(QStringLiteral("FakeDfeService: nada previsto para ") +
                                          operationName(operation));
        }
        if (const auto* text = std::get_if<QString>(&step))
            return *text;
        if (const auto* error = std::get_if<std::exception_ptr>(&step))
            std::rethrow_exception(*error);
        return std::get<Handler>(step)(arguments);
    }

    mutable QMutex m_lock;
    QMap<Operation, QQueue<Step>> m_steps;
    QMap<Operation, Handler> m_defaults;
    QList<Call> m_calls;
    QString m_tipoAmbiente = QStringLiteral("1");
    LogFailureReport m_logFailureReport;
};

// A company record whose two components are fakes; the record owns them, the pointers stay valid while it lives.
struct FakeCompany {
    std::shared_ptr<app::TCnpj> record;
    FakeDfeService* nfe = nullptr;
    FakeDfeService* cte = nullptr;
};

inline FakeCompany fakeCompany(const app::CompanyData& data, const QString& codigoUF = QStringLiteral("35"))
{
    auto nfe = std::make_unique<FakeDfeService>();
    auto cte = std::make_unique<FakeDfeService>();
    FakeCompany company;
    company.nfe = nfe.get();
    company.cte = cte.get();
    company.record = std::make_shared<app::TCnpj>(data, codigoUF, std::move(nfe), std::move(cte));
    return company;
}

} // namespace enginetest
