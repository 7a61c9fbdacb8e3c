#pragma once
// Accounts of the reference server in SQLite: PSN, the 44-character scrambled
// password (never the plain one) and the position reported at login. Used on
// the server's Qt thread only.
#include <QString>

struct sqlite3;

struct SDevAccountRecord {
    QString strPsn;
    QString strScrambled;
    float fLatitude = 0.0f;
    float fLongitude = 0.0f;
};

class CAccountStore {
public:
    CAccountStore() = default;
    ~CAccountStore();
    CAccountStore(const CAccountStore&) = delete;
    CAccountStore& operator=(const CAccountStore&) = delete;

    // An empty path keeps the accounts in memory.
    bool Open(const QString& strPath, QString& strError);
    // Adds or replaces the account of record.strPsn.
    bool Put(const SDevAccountRecord& record, QString& strError);
    bool Find(const QString& strPsn, SDevAccountRecord& record) const;
    bool Exists(const QString& strPsn) const;
    // The open database, for services that keep more tables beside the accounts.
    sqlite3* Handle() const { return m_pDb; }

private:
    sqlite3* m_pDb = nullptr;
};
