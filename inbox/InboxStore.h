#pragma once
// The inboxes on disk, so that a push acknowledged to the server survives an
// exit, a crash or a power cut: one SQLite file under $XDG_STATE_HOME/vedavadod/
// (directory 0700, file and its logs 0600), every change its own transaction,
// written through to the disk (a write-ahead log synced at each commit while
// open). Each PSN's entries are kept apart: a login with another PSN deletes
// nothing. The contents stay on disk until an entry is opened.
#include "InboxItem.h"
#include "SqlStatement.h"
#include "SqliteFile.h"

#include <QByteArray>
#include <QString>

#include <memory>

class CInboxStore {
public:
    CInboxStore() = default;
    ~CInboxStore();
    CInboxStore(const CInboxStore&) = delete;
    CInboxStore& operator=(const CInboxStore&) = delete;

    // $XDG_STATE_HOME/vedavadod/inbox.db
    static QString DefaultPath();

    // Opens the store, creating it when missing. A file that is not a sound
    // store is renamed aside ("<name>.damaged-<time>", its logs with it) with
    // a trace line and a fresh one is made; a sound file that can only be
    // read is opened for reading. FALSE when there is no usable store at all.
    BOOL Open(const QString& strPath = DefaultPath());
    BOOL IsOpen() const { return m_file.Db() != nullptr; }
    // Open, but only for reading: every change fails.
    BOOL IsReadOnly() const { return m_file.IsReadOnly(); }
    QString Path() const { return m_strPath; }

    // strPsn's entries in arrival order, their content left on disk
    // (m_nStoreId set, m_strContent empty).
    BOOL Load(const QString& strPsn, CInboxItemArray& inbox) const;
    // Stores one entry of strPsn; its id, or -1 when it could not be written.
    qint64 Add(const QString& strPsn, const CInboxItem& item, const QByteArray& content);
    BOOL ReadContent(qint64 nId, QByteArray& content) const;
    BOOL Remove(qint64 nId);
    // Every entry of strPsn.
    BOOL RemoveAll(const QString& strPsn);

private:
    CSqliteFile::EOpen OpenFile();
    void Close();

    QString m_strPath;
    CSqliteFile m_file;
    // Prepared once: a push costs its insert and commit only.
    std::unique_ptr<CSqlStatement> m_pInsert;
};
