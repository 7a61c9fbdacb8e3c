#include "AmpBodyBuffer.h"

#include <new>
#include <sys/mman.h>
#include <unistd.h>

BYTE* CAmpBodyBuffer::Reserve(size_t nSize)
{
    if (m_p && m_nCapacity >= nSize)
        return m_p;
    Free();
    if (nSize >= c_nMapBytes) {
        const size_t nPage = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        const size_t nMapped = (nSize + nPage - 1) / nPage * nPage;
        // The whole body is written anyway: populating now spares a fault per page.
        void* p = ::mmap(nullptr, nMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        m_p = static_cast<BYTE*>(p);
        m_nCapacity = nMapped;
        m_bMapped = true;
        return m_p;
    }
    // Not filled with zeros first: the bytes that come overwrite it all.
    m_p = new (std::nothrow) BYTE[nSize == 0 ? 1 : nSize];
    if (!m_p)
        return nullptr;
    m_nCapacity = nSize;
    m_bMapped = false;
    return m_p;
}

void CAmpBodyBuffer::Free()
{
    if (!m_p)
        return;
    if (m_bMapped)
        ::munmap(m_p, m_nCapacity);
    else
        delete[] m_p;
    m_p = nullptr;
    m_nCapacity = 0;
    m_bMapped = false;
}
