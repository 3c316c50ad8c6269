#include "app/U_CNPJs.h"

#include <QMutexLocker>

#include <algorithm>

namespace app {

void TCnpjList::AdicionarCnpj(std::shared_ptr<TCnpj> ACnpj)
{
    const QMutexLocker locker(&m_lock);
    m_list.append(std::move(ACnpj));
}

std::shared_ptr<TCnpj> TCnpjList::ProcurarCnpj(const QString& ACnpj) const
{
    const QMutexLocker locker(&m_lock);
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
        const QMutexLocker locker(&m_lock);
        for (qsizetype i = 0; i < m_list.size(); ++i) {
            if (m_list.at(i) && m_list.at(i)->CNPJ() == ACnpj) {
                removed = m_list.takeAt(i);
                break;
            }
        }
    }
}

void TCnpjList::ExecutaCnpj(const QString& ACnpj, bool AExecutando)
{
    const QMutexLocker locker(&m_lock);
    for (const auto& record : m_list) {
        if (record && record->CNPJ() == ACnpj) {
            record->SetExecutando(AExecutando);
            return;
        }
    }
}

int TCnpjList::CnpjsExectando() const
{
    const QMutexLocker locker(&m_lock);
    return static_cast<int>(std::count_if(m_list.cbegin(), m_list.cend(),
                                          [](const auto& record) { return record && record->Executando(); }));
}

void TCnpjList::PararTodosCnpjs()
{
    const QMutexLocker locker(&m_lock);
    for (const auto& record : m_list) {
        if (record)
            record->SetExecutando(false);
    }
}

int TCnpjList::GetCount() const
{
    const QMutexLocker locker(&m_lock);
    return static_cast<int>(m_list.size());
}

std::shared_ptr<TCnpj> TCnpjList::GetCnpj(int Index) const
{
    const QMutexLocker locker(&m_lock);
    if (Index < 0 || Index >= m_list.size())
        return nullptr;
    return m_list.at(Index);
}

} // namespace app
