#include "Inbox.h"

#include "Trace.h"

CInbox::CInbox(const QString& strStorePath, QObject* pParent)
    : QObject(pParent)
    , m_strStorePath(strStorePath.isEmpty() ? CInboxStore::DefaultPath() : strStorePath)
{
}

CInboxStore* CInbox::Store()
{
    if (!m_bStoreTried) {
        m_bStoreTried = true;
        m_store.Open(m_strStorePath);
    }
    return m_store.IsOpen() ? &m_store : nullptr;
}

void CInbox::Restore(const QString& strPsn)
{
    if (strPsn == m_strPsn)
        return;
    // Entries the store could not take are kept a last time before they go
    // from the menu; the ones already stored are there for the next login.
    if (CInboxStore* pStore = Store()) {
        for (const auto& pItem : m_items) {
            if (pItem->m_nStoreId < 0 && pStore->Add(m_strPsn, *pItem, pItem->m_strContent) < 0)
                VvTrace(QStringLiteral("inbox store: entry \"%1\" of another PSN not written, dropped").arg(pItem->m_strTitle));
        }
    }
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
    // On disk the push survives the agent and costs no memory; where the
    // store cannot take it, it stays in memory rather than be lost.
    if (CInboxStore* pStore = Store()) {
        pItem->m_nStoreId = pStore->Add(m_strPsn, *pItem, pItem->m_strContent);
        if (pItem->m_nStoreId >= 0)
            QByteArray().swap(pItem->m_strContent);
        else
            VvTrace(QStringLiteral("inbox store: entry not written, kept in memory"));
    }
    m_items.push_back(std::move(pItem));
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
    if (CInboxStore* pStore = Store())
        pStore->RemoveAll(m_strPsn);
    emit changed();
}
