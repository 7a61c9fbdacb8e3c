#pragma once
// Accounts of the reference server in SQLite: PSN, the 44-character scrambled
// password (never the plain one) and the position reported at login, the
// profile a registration gave, and at most one temporary password per PSN
// (made by the mailer; it works beside the own password until it expires or
// the password is changed). Used on the server's Qt thread only.
#include "SqliteFile.h"
#include "WinTypes.h"

#include <QByteArray>
#include <QString>
#include <vector>

struct sqlite3;

// A push waiting for its acknowledgement, kept beside the accounts so that a
// restart of the server with --db loses none.
struct SDevStoredPush {
    DWORD nId = 0;
    QString strPsn;
    QByteArray title;
    QByteArray content;
};

struct SDevAccountRecord {
    QString strPsn;
    QString strScrambled;
    float fLatitude = 0.0f;
    float fLongitude = 0.0f;
};

struct SDevProfile {
    QString strEmail;
    QString strFirstName;
    QString strLastName;
};

class CAccountStore {
public:
    CAccountStore() = default;
    CAccountStore(const CAccountStore&) = delete;
    CAccountStore& operator=(const CAccountStore&) = delete;

    // An empty path keeps the accounts in memory.
    bool Open(const QString& strPath, QString& strError);
    // Adds or replaces the account of record.strPsn (a temporary password goes).
    bool Put(const SDevAccountRecord& record, QString& strError);
    // Adds a new account with its profile; false when the PSN is taken.
    bool Insert(const SDevAccountRecord& record, const SDevProfile& profile, QString& strError);
    bool Find(const QString& strPsn, SDevAccountRecord& record) const;
    bool FindProfile(const QString& strPsn, SDevProfile& profile) const;
    bool Exists(const QString& strPsn) const;

    // The account's own scrambled password, or its temporary one before
    // nExpiresUtc (seconds since the epoch) has passed.
    bool PasswordMatches(const QString& strPsn, const QString& strScrambled, qint64 nNowUtc) const;
    // Sets the scrambled password and drops a temporary one.
    bool ChangePassword(const QString& strPsn, const QString& strScrambled, QString& strError);
    bool SetTemporaryPassword(const QString& strPsn, const QString& strScrambled, qint64 nExpiresUtc, QString& strError);

    bool SavePush(const SDevStoredPush& push, QString& strError);
    void DeletePush(DWORD nId);
    // Every waiting push, in the order they were queued.
    std::vector<SDevStoredPush> LoadPushes() const;

    // The open database, for services that keep more tables beside the accounts.
    sqlite3* Handle() const { return m_file.Db(); }

private:
    bool Execute(const char* pszSql, const QString& strPsn, const QString& strText, QString& strError);

    CSqliteFile m_file;
};
