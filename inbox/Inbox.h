#pragma once
// The inbox the tray menu lists: the entries of the PSN whose session is
// current, in arrival order, backed by the store. Only titles and times are
// held in memory while an entry is stored; an entry the store cannot take
// (a read-only or full file system) stays in memory with its PSN rather
// than be lost, also while another PSN is shown, and each later arrival and
// the exit try to store it again.
#include "InboxItem.h"
#include "InboxStore.h"

#include <QObject>
#include <QString>

#include <map>

class CInbox : public QObject {
    Q_OBJECT
public:
    // The store is opened at strStorePath on first use (the default path when empty).
    explicit CInbox(const QString& strStorePath = QString(), QObject* pParent = nullptr);

    const CInboxItemArray& Items() const { return m_items; }
    size_t Size() const { return m_items.size(); }
    // The PSN whose entries are shown.
    const QString& Psn() const { return m_strPsn; }

    // Shows strPsn's entries: what the store holds for it comes back. The
    // entries of the PSN shown before stay stored for its next login. Nothing
    // happens when strPsn is already shown.
    void ShowPsn(const QString& strPsn);
    // Keeps a new entry for the PSN shown.
    void Add(const QString& strTitle, const QByteArray& content);
    // The content of entry nIndex, from memory or the store.
    BOOL ReadContent(size_t nIndex, QByteArray& content) const;
    BOOL ReadContent(const CInboxItem& item, QByteArray& content) const;
    // Removes entry nIndex for good (it was opened).
    void Take(size_t nIndex);
    // Removes every entry of the PSN shown for good.
    void Clear();
    // Tries to store the entries held in memory only, of every PSN; how many
    // still are.
    int StorePending();

signals:
    void changed();

private:
    // The store, opened on first use; a store that is missing or can only be
    // read is opened anew when bWrite asks for a writable one.
    CInboxStore* Store(bool bWrite = false);

    QString m_strStorePath;
    CInboxStore m_store;
    bool m_bStoreTried = false;
    bool m_bFailureTraced = false;  // one trace line for a run of failed writes
    QString m_strPsn;
    CInboxItemArray m_items;
    // Entries of PSNs not shown that the store could not take yet.
    std::map<QString, CInboxItemArray> m_unstored;
};
