#pragma once

#include "app/U_CNPJ.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <memory>

namespace app {

// Told of each passage through the registry's lock, on the thread that passes. Lets a test hold one operation
// inside the lock and see that another waits for it.
class TCnpjListLockObserver {
public:
    virtual ~TCnpjListLockObserver() = default;
    // The lock is taken by another operation; the calling thread is about to wait for it.
    virtual void waiting() = 0;
    // The calling thread holds the lock, at the start of its operation.
    virtual void holding() = 0;
};

// The companies of a run, in insertion order. The pass appends on the UI thread while a worker may clear its flag
// on its own thread, so every operation takes the list's lock.
class TCnpjList {
public:
    TCnpjList() = default;
    // The observer outlives the list.
    explicit TCnpjList(TCnpjListLockObserver* observer)
        : m_observer(observer)
    {
    }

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
    class Hold;

    mutable QMutex m_lock;
    TCnpjListLockObserver* const m_observer = nullptr;
    QList<std::shared_ptr<TCnpj>> m_list;
};

} // namespace app
