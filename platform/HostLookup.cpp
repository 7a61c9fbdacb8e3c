/*
 * Resolves a host name on a detached thread and posts the chosen address to the owner's thread.
 * Each Start makes a fresh shared record pointing back to the owner. Cancel, also run by the
 * destructor, clears that pointer under the record's mutex. Finish drops any answer whose record
 * is no longer current. The worker holds its own reference, so it may outlive the owner.
 */
#include "HostLookup.h"

#include <QMetaObject>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <sys/socket.h>
#include <thread>

struct CHostLookup::SShared {
    std::mutex mutex;
    CHostLookup* pOwner = nullptr; // null once cancelled: the answer is dropped
};

CHostLookup::~CHostLookup()
{
    CHostLookup::Cancel();
}

bool CHostLookup::ParseLiteral(const QString& strHost, QHostAddress& address)
{
    QString strLiteral = strHost;
    // Stripped only when both brackets are present: "[::1]" becomes "::1".
    if (strLiteral.startsWith(QLatin1Char('[')) && strLiteral.endsWith(QLatin1Char(']')))
        strLiteral = strLiteral.mid(1, strLiteral.size() - 2);
    return address.setAddress(strLiteral);
}

void CHostLookup::Cancel()
{
    m_fnDone = nullptr;
    if (!m_pShared)
        return;
    std::lock_guard lock(m_pShared->mutex);
    m_pShared->pOwner = nullptr;
    m_pShared.reset();
}

void CHostLookup::Start(const QString& strHost, DoneFn fnDone)
{
    Cancel();
    m_fnDone = std::move(fnDone);
    auto pShared = std::make_shared<SShared>();
    pShared->pOwner = this;
    m_pShared = pShared;
    const QByteArray name = QUrl::toAce(strHost);
    std::thread([pShared, name] {
        QHostAddress found;
        QString strError;
        addrinfo hints {};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_family = AF_UNSPEC;
        addrinfo* pResult = nullptr;
        // An empty ACE name skips getaddrinfo and is reported as EAI_NONAME.
        const int nResult = name.isEmpty() ? EAI_NONAME : getaddrinfo(name.constData(), nullptr, &hints, &pResult);
        if (nResult == 0) {
            // Prefer IPv4, the family the push service has always been reached by.
            for (int nPass = 0; nPass < 2 && found.isNull(); ++nPass) {
                for (addrinfo* p = pResult; p; p = p->ai_next) {
                    // Pass 0 accepts only AF_INET and pass 1 accepts AF_INET6 too, so IPv6 is used
                    // only when no IPv4 address exists.
                    if ((nPass == 0 && p->ai_family != AF_INET) || (p->ai_family != AF_INET && p->ai_family != AF_INET6))
                        continue;
                    found = QHostAddress(p->ai_addr);
                    break;
                }
            }
            freeaddrinfo(pResult);
            if (found.isNull())
                strError = QString::fromLocal8Bit(gai_strerror(EAI_NODATA));
        } else {
            // Saved right away; it explains the failure only when the result is EAI_SYSTEM.
            const int nErrno = errno;
            strError = QString::fromLocal8Bit(nResult == EAI_SYSTEM ? std::strerror(nErrno) : gai_strerror(nResult));
        }
        // The owner cannot go away while the answer is posted to it.
        std::lock_guard lock(pShared->mutex);
        if (CHostLookup* pOwner = pShared->pOwner)
            QMetaObject::invokeMethod(pOwner, [pOwner, pShared, found, strError] { pOwner->Finish(pShared, found, strError); },
                                      Qt::QueuedConnection);
    }).detach();
}

void CHostLookup::Finish(const std::shared_ptr<SShared>& pShared, const QHostAddress& address, const QString& strError)
{
    if (pShared != m_pShared)
        return; // cancelled, or another lookup started since
    m_pShared.reset();
    // Moved out first, so fnDone may call Start without destroying the running function.
    DoneFn fnDone = std::exchange(m_fnDone, nullptr);
    if (fnDone)
        fnDone(address, strError);
}
