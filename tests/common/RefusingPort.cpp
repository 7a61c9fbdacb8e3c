/*
 * Binds a loopback TCP socket to a port the kernel picks but never listens on it, which holds the
 * port unanswered until the destructor closes the socket.
 */
#include "RefusingPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

CRefusingPort::CRefusingPort()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0; // the kernel picks one
    socklen_t nLength = sizeof address;
    // If bind or getsockname fails, the port stays 0.
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &nLength) != 0)
        return;
    m_nPort = ntohs(address.sin_port);
}

CRefusingPort::~CRefusingPort()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
