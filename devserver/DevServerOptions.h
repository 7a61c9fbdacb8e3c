#pragma once
// Command line of the reference server.
#include "AccountServices.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <vector>

struct SDevAccount {
    QString strPsn;
    QString strPassword; // plain; only its scrambled form is stored
    float fLatitude = 0.0f;
    float fLongitude = 0.0f;
};

struct SDevServerOptions {
    std::vector<SDevAccount> accounts;
    QString strDbPath;          // empty: in memory
    QString strDecksDir;        // --decks: served at /decks/NAME; empty: no deck routes
    QString strTlsCert;         // with strTlsKey: AMP and HTTP over TLS
    QString strTlsKey;
    quint16 nAmpPort = 9300;
    quint16 nHttpPort = 0;
    QHostAddress bindAddress = QHostAddress(QHostAddress::LocalHost);
    int nOverload = 0;          // answer 3 to this many logins first
    bool bRefuseLogins = false; // answer 2 to every login
    int nSegment = 0;           // send packets in pieces of this many bytes
    bool bCloseMidBody = false; // close the connection after half of a push body
    int nDelayMs = 0;           // delay every reply by this much
    SAccountServiceOptions services; // outbox, PSN length, hooks
    bool bVerbose = false;
    bool bHelp = false;
};

// FALSE with a message on a bad flag or value.
bool ParseDevServerOptions(const QStringList& args, SDevServerOptions& options, QString& strError);
QString DevServerUsage();
