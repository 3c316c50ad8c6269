/*
 * Keeps a run's company records in one list guarded by a single mutex; every operation holds it
 * through a Hold for its whole body. Hold first tries the lock without blocking. Only when that
 * fails does it tell the observer it will wait and then block; once it owns the lock it reports
 * holding. Records are shared pointers, so a record returned by ProcurarCnpj or GetCnpj stays
 * alive after RemoverCnpj takes it out. Lookups compare the CNPJ text exactly, act on the first
 * match and skip null entries.
 */
#include "app/U_CNPJs.h"

#include <algorithm>
#include <mutex>

namespace app {

// One operation's hold on the list's lock.
class TCnpjList::Hold {
public:
    explicit Hold(const TCnpjList& list)
        : m_locker(list.m_lock, std::try_to_lock)
    {
        // QMutex is not recursive, so an operation must not call another operation of the same
        // list while its Hold lives.
        if (!m_locker.owns_lock()) {
            if (list.m_observer)
                list.m_observer->waiting();
            m_locker.lock();
        }
        if (list.m_observer)
            list.m_observer->holding();
    }

private:
    std::unique_lock<QMutex> m_locker;
};

void TCnpjList::AdicionarCnpj(std::shared_ptr<TCnpj> ACnpj)
{
    const Hold hold(*this);
    // Nothing checks for duplicates: adding a CNPJ twice keeps both records, and lookups then
    // reach only the first.
    m_list.append(std::move(ACnpj));
}

std::shared_ptr<TCnpj> TCnpjList::ProcurarCnpj(const QString& ACnpj) const
{
    const Hold hold(*this);
    for (const auto& record : m_list) {
        if (record && record->CNPJ() == ACnpj)
            return record;
    }
    return nullptr;
}

void TCnpjList::RemoverCnpj(const QString& ACnpj)
{
    std::shared_ptr<TCnpj> removed; // released after the lock, so a record never dies under it
    {
        const Hold hold(*this);
        for (qsizetype i = 0; i < m_list.size(); ++i) {
            // Only the first matching record is taken out; an unknown CNPJ leaves the list as it
            // was.
            if (m_list.at(i) && m_list.at(i)->CNPJ() == ACnpj) {
                removed = m_list.takeAt(i);
                break;
            }
        }
    }
}

void TCnpjList::ExecutaCnpj(const QString& ACnpj, bool AExecutando)
{
    const Hold hold(*this);
    for (const auto& record : m_list) {
        if (record && record->CNPJ() == ACnpj) {
            record->SetExecutando(AExecutando);
            return;
        }
    }
}

int TCnpjList::CnpjsExectando() const
{
    const Hold hold(*this);
    return static_cast<int>(std::count_if(m_list.cbegin(), m_list.cend(),
                                          [](const auto& record) { return record && record->Executando(); }));
}

void TCnpjList::PararTodosCnpjs()
{
    const Hold hold(*this);
    // Only the flags change; every record stays in the list.
    for (const auto& record : m_list) {
        if (record)
            record->SetExecutando(false);
    }
}

int TCnpjList::GetCount() const
{
    const Hold hold(*this);
    return static_cast<int>(m_list.size());
}

std::shared_ptr<TCnpj> TCnpjList::GetCnpj(int Index) const
{
    const Hold hold(*this);
    // An empty list returns nullptr for any index, 0 included.
    if (Index < 0 || Index >= m_list.size())
        return nullptr;
    return m_list.at(Index);
}

} // namespace app
