#include "Inbox.h"

#include "Trace.h"

CInbox::CInbox(const QString& strStorePath, QObject* pParent)
    : QObject(pParent)
    , m_strStorePath(strStorePath.isEmpty() ? CInboxStore::DefaultPath() : strStorePath)
{
}

CInboxStore* CInbox::Store(bool bWrite)
{
    if (!m_bStoreTried || (bWrite && (!m_store.IsOpen() || m_store.IsReadOnly()))) {
        m_bStoreTried = true;
        m_store.Open(m_strStorePath);
    }
    return m_store.IsOpen() ? &m_store : nullptr;
}

int CInbox::StorePending()
{
    int nPending = 0;
    CInboxStore* pStore = nullptr;
    for (const auto& pItem : m_items) {
        if (pItem->m_nStoreId >= 0)
            continue;
        if (!pStore)
            pStore = Store(true);
        if (pStore && !pStore->IsReadOnly())
            pItem->m_nStoreId = pStore->Add(m_strPsn, *pItem, pItem->m_strContent);
        if (pItem->m_nStoreId >= 0)
            QByteArray().swap(pItem->m_strContent);
        else
            ++nPending;
    }
    if (nPending > 0 && !m_bFailureTraced)
        VvTrace(QStringLiteral("inbox store: %1 entries not written, kept in memory").arg(nPending));
    m_bFailureTraced = nPending > 0;
    return nPending;
}

void CInbox::Restore(const QString& strPsn)
{
    if (strPsn == m_strPsn)
        return;
    // Entries the store could not take are tried a last time before they go
    // from the menu; the ones stored are there for that PSN's next login.
    if (const int nLost = StorePending())
        VvTrace(QStringLiteral("inbox store: %1 entries of PSN %2 could not be stored and are dropped").arg(nLost).arg(m_strPsn));
    CInboxItemArray().swap(m_items);
    m_strPsn = strPsn;
    if (CInboxStore* pStore = Store()) {
        if (pStore->Load(strPsn, m_items) && !m_items.empty())
            VvTrace(QStringLiteral("inbox restored: %1 entries").arg(m_items.size()));
    }
    emit changed();
}

void CInbox::Add(const QString& strTitle, const QByteArray& content)
{
    auto pItem = std::make_unique<CInboxItem>();
    pItem->Set(strTitle, reinterpret_cast<const BYTE*>(content.constData()), static_cast<DWORD>(content.size()));
    m_items.push_back(std::move(pItem));
    // On disk the push survives the agent and costs no memory; entries that
    // could not be stored before are tried again with it.
    StorePending();
    emit changed();
}

BOOL CInbox::ReadContent(const CInboxItem& item, QByteArray& content) const
{
    if (item.m_nStoreId < 0) {
        content = item.m_strContent;
        return TRUE;
    }
    return m_store.IsOpen() && m_store.ReadContent(item.m_nStoreId, content);
}

BOOL CInbox::ReadContent(size_t nIndex, QByteArray& content) const
{
    return nIndex < m_items.size() && ReadContent(*m_items[nIndex], content);
}

void CInbox::Take(size_t nIndex)
{
    if (nIndex >= m_items.size())
        return;
    if (m_items[nIndex]->m_nStoreId >= 0 && m_store.IsOpen())
        m_store.Remove(m_items[nIndex]->m_nStoreId);
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(nIndex));
    emit changed();
}

void CInbox::Clear()
{
    CInboxItemArray().swap(m_items);
    if (CInboxStore* pStore = Store(true))
        pStore->RemoveAll(m_strPsn);
    emit changed();
}
