#pragma once

#include "app/U_CNPJ.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <memory>

namespace app {

// The companies of a run, in insertion order. The pass appends on the UI thread while a worker may clear its flag
// on its own thread, so every operation takes the list's lock.
class TCnpjList {
public:
    void AdicionarCnpj(std::shared_ptr<TCnpj> ACnpj);
    // The first record whose CNPJ equals the text exactly; nullptr when none does.
    [[nodiscard]] std::shared_ptr<TCnpj> ProcurarCnpj(const QString& ACnpj) const;
    void RemoverCnpj(const QString& ACnpj);
    // Sets the running flag of the company; a CNPJ not in the list changes nothing.
    void ExecutaCnpj(const QString& ACnpj, bool AExecutando);
    [[nodiscard]] int CnpjsExectando() const;
    void PararTodosCnpjs();
    [[nodiscard]] int GetCount() const;
    // nullptr outside 0 .. count - 1.
    [[nodiscard]] std::shared_ptr<TCnpj> GetCnpj(int Index) const;

private:
    mutable QMutex m_lock;
    QList<std::shared_ptr<TCnpj>> m_list;
};

} // namespace app
