/*
 * Opens a loopback TCP listener on a port the system picks when constructed, closes it on
 * destruction, and accepts single connections under a poll timeout.
 */
#include "LoopbackListener.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

CLoopbackListener::CLoopbackListener()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof sa;
    // A failure at any step leaves the port at 0, and a created descriptor is still closed by the
    // destructor.
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(m_fd, 1) == 0
        && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &nLength) == 0)
        m_nPort = ntohs(sa.sin_port);
}

CLoopbackListener::~CLoopbackListener()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int CLoopbackListener::AcceptWithin(int nTimeoutMs) const
{
    pollfd p {m_fd, POLLIN, 0};
    return ::poll(&p, 1, nTimeoutMs) == 1 ? ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
}
