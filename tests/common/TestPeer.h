#pragma once
// A raw TCP peer for the socket tests.
#include <QByteArray>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A listening socket on 127.0.0.1 that takes one connection at a time and
// lets the test read and write raw bytes.
class CTestPeer {
public:
    CTestPeer();
    quint16 Port() const { return m_server.serverPort(); }
    // Waits for the next incoming connection.
    bool Accept(int nTimeoutMs = 5000);
    int Connections() const { return m_nConnections; }
    // Bytes received on the current connection so far.
    QByteArray& Received() { return m_received; }
    bool WaitReceived(qsizetype nBytes, int nTimeoutMs = 5000);
    void Send(const QByteArray& bytes);
    // Sends the bytes in pieces of nPiece, letting the event loop run between
    // them so that the reader sees them apart.
    void SendInPieces(const QByteArray& bytes, int nPiece);
    void Close();
    bool IsPeerGone() const;
    bool WaitPeerGone(int nTimeoutMs = 5000);

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_pSocket;
    QByteArray m_received;
    int m_nConnections = 0;
};
