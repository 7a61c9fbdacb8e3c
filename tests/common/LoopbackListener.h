#pragma once
// A TCP socket listening on the loopback address at a port the system picks,
// for a test's own server on a thread; closed with the object.
#include <QtGlobal>

class CLoopbackListener {
public:
    CLoopbackListener();
    ~CLoopbackListener();
    CLoopbackListener(const CLoopbackListener&) = delete;
    CLoopbackListener& operator=(const CLoopbackListener&) = delete;
    // 0 when no socket could be set up.
    quint16 Port() const { return m_nPort; }
    // The descriptor of one connection accepted within nTimeoutMs, or -1.
    int AcceptWithin(int nTimeoutMs) const;

private:
    int m_fd = -1;
    quint16 m_nPort = 0;
};
