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
    auto StoreAll = [&](const QString& strPsn, CInboxItemArray& items) {
        for (const auto& pItem : items) {
            if (pItem->m_nStoreId >= 0)
                continue;
            if (!pStore)
                pStore = Store(true);
            if (pStore && !pStore->IsReadOnly())
                pItem->m_nStoreId = pStore->Add(strPsn, *pItem, pItem->m_strContent);
            if (pItem->m_nStoreId >= 0)
                QByteArray().swap(pItem->m_strContent);
            else
                ++nPending;
        }
    };
    StoreAll(m_strPsn, m_items);
    for (auto it = m_unstored.begin(); it != m_unstored.end();) {
        StoreAll(it->first, it->second);
        // Stored entries of a PSN not shown come back from the store with it.
        std::erase_if(it->second, [](const auto& pItem) { return pItem->m_nStoreId >= 0; });
        it = it->second.empty() ? m_unstored.erase(it) : std::next(it);
    }
    if (nPending > 0 && !m_bFailureTraced)
        VvTrace(QStringLiteral("inbox store: %1 entries not written, kept in memory").arg(nPending));
    m_bFailureTraced = nPending > 0;
    return nPending;
}

void CInbox::ShowPsn(const QString& strPsn)
{
    if (strPsn == m_strPsn)
        return;
    // Entries the store could not take are tried again; what still fails
    // stays in memory with its PSN until the store takes it or the agent ends.
    StorePending();
    CInboxItemArray& kept = m_unstored[m_strPsn];
    for (auto& pItem : m_items) {
        if (pItem->m_nStoreId < 0)
            kept.push_back(std::move(pItem));
    }
    if (kept.empty())
        m_unstored.erase(m_strPsn);
    else
        VvTrace(QStringLiteral("inbox store: %1 entries of PSN %2 kept in memory until they can be stored").arg(kept.size()).arg(m_strPsn));
    CInboxItemArray().swap(m_items);
    m_strPsn = strPsn;
    if (CInboxStore* pStore = Store()) {
        if (pStore->Load(strPsn, m_items) && !m_items.empty())
            VvTrace(QStringLiteral("inbox restored: %1 entries").arg(m_items.size()));
    }
    // This PSN's entries that could not be stored come back after the stored
    // ones, which arrived before them.
    if (auto it = m_unstored.find(strPsn); it != m_unstored.end()) {
        for (auto& pItem : it->second)
            m_items.push_back(std::move(pItem));
        m_unstored.erase(it);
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
