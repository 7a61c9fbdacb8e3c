#pragma once
// A host name looked up aside from the event loop: getaddrinfo has no time
// limit of its own, and a name server that never answers would otherwise
// freeze everything that runs on the loop.
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class CHostLookup : public QObject {
public:
    // The address found, or a null one with why there is none.
    using DoneFn = std::function<void(const QHostAddress& address, const QString& strError)>;

    CHostLookup() = default;
    // Cancels the lookup under way.
    ~CHostLookup() override;

    // Starts looking strHost up (a lookup under way is cancelled first);
    // fnDone is called once, later, on this object's thread, unless Cancel
    // comes first. The lookup itself cannot be stopped: its thread ends on
    // its own and its answer is dropped.
    virtual void Start(const QString& strHost, DoneFn fnDone);
    virtual void Cancel();

    // A literal address, also an IPv6 one in brackets: no lookup needed.
    static bool ParseLiteral(const QString& strHost, QHostAddress& address);

private:
    struct SShared;
    void Finish(const std::shared_ptr<SShared>& pShared, const QHostAddress& address, const QString& strError);

    std::shared_ptr<SShared> m_pShared;
    DoneFn m_fnDone;
};
