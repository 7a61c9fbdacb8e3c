#pragma once
// A loopback port that refuses connections for as long as this object lives:
// a socket is bound to it but never listens, so every connect meets a reset
// (ECONNREFUSED) and no other program can take the port meanwhile.
#include <QtGlobal>

class CRefusingPort {
public:
    CRefusingPort();
    ~CRefusingPort();
    CRefusingPort(const CRefusingPort&) = delete;
    CRefusingPort& operator=(const CRefusingPort&) = delete;
    // 0 when no port could be bound.
    quint16 Port() const { return m_nPort; }

private:
    int m_fd = -1;
    quint16 m_nPort = 0;
};
