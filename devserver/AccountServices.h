#pragma once
// The account services of the reference server, on its HTTP side: password
// change, the mailer that writes its mails into an outbox folder, and the
// registration in three exchanges (form -> ticket, "query=" ticket -> second
// ticket, second ticket -> new PSN). Tickets are random, single use and
// expire; the plain passwords the forms carry are only checked against their
// scrambled forms, never kept. Handlers run on the Qt thread (CHttpFront).
#include "AccountStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QString>

#include <functional>
#include <map>
#include <utility>
#include <vector>

class CHttpFront;

enum EAccountService { SERVICE_PASSWORD, SERVICE_MAILER, SERVICE_PERSONAL_REG, SERVICE_NIC, SERVICE_PERSONAL_NIC, SERVICE_COUNT };

// The names the hook flags use: "Password", "Mailer", "PersonalReg", "Nic",
// "PersonalNic". Parsing ignores case and blanks ("Personal Reg" works too).
QString AccountServiceHookName(EAccountService nService);
bool AccountServiceFromHookName(const QString& strName, EAccountService& nService);

// What a test may make a service do instead of its work.
struct SServiceHook {
    int nDelayMs = 0;          // wait this long before answering (on the HTTP thread)
    bool bForcedAnswer = false; // answer nStatus with body without doing anything
    int nStatus = 200;
    QByteArray body;
};

struct SAccountServiceOptions {
    SServiceHook hooks[SERVICE_COUNT];
    int nPsnLength = 10; // digits of a new PSN
    QString strOutbox;   // the mailer's folder; empty: the mailer answers "0"
};

class CAccountServices {
public:
    using Logger = std::function<void(const QString&)>;

    // Largest request body a service takes.
    static constexpr size_t kMaxBody = 64 * 1024;

    CAccountServices(CAccountStore* pStore, const SAccountServiceOptions& options, Logger fnLog);
    void Register(CHttpFront& front);

    // The six URL values the agent reads ("Personal Reg", "Nic", "Password",
    // "Mailer", "Personal Nic", "Geo Information"), in its reading order,
    // for a server reachable at strBaseUrl ("http://127.0.0.1:8080").
    static std::vector<std::pair<QString, QString>> ServiceUrls(const QString& strBaseUrl);

private:
    struct SAnswer {
        int nStatus = 200;
        QByteArray body;
    };
    struct SPendingRegistration {
        SDevAccountRecord account;
        SDevProfile profile;
        QDeadlineTimer expiry;
        std::string strClient; // the address the registration came from
    };
    using Tickets = std::map<QByteArray, SPendingRegistration>;

    SAnswer Serve(EAccountService nService, const QByteArray& body, const std::string& strClient);
    SAnswer ChangePassword(const QByteArray& body);
    SAnswer MailPassword(const QByteArray& body);
    SAnswer SubmitRegistration(const QByteArray& body, const std::string& strClient);
    SAnswer LookUp(const QByteArray& body);
    // Room for a new ticket of strClient: the client's oldest goes when it
    // holds its share, the oldest of all when the table is full.
    void MakeRoom(Tickets& tickets, const std::string& strClient);
    SAnswer IssuePsn(const QByteArray& body);

    bool WriteMail(const QString& strPsn, const QString& strTemporary, const QDateTime& expires, QString& strError) const;
    QString NewPsn() const;
    void DropExpired();

    CAccountStore* m_pStore;
    SAccountServiceOptions m_options;
    Logger m_fnLog;
    Tickets m_submitted; // first tickets, waiting for the lookup
    Tickets m_looked;    // second tickets, waiting for the PSN
};
