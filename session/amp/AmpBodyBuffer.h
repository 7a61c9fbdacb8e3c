#pragma once
// The memory a push body is read into, kept from push to push: pushes of a
// similar size then neither allocate nor fault their pages in again. Large
// buffers come straight from the kernel, pages populated in one go, so that
// freeing one gives all of it back at once whatever the allocator would keep.
#include "WinTypes.h"

#include <cstddef>

class CAmpBodyBuffer {
public:
    CAmpBodyBuffer() = default;
    ~CAmpBodyBuffer() { Free(); }
    CAmpBodyBuffer(const CAmpBodyBuffer&) = delete;
    CAmpBodyBuffer& operator=(const CAmpBodyBuffer&) = delete;

    // Room for nSize bytes: the buffer held when it is large enough, else a
    // new one after the old one has gone (never two at once). Its contents
    // are undefined. nullptr when no memory could be had.
    BYTE* Reserve(size_t nSize);
    void Free();
    BYTE* Data() const { return m_p; }
    size_t Capacity() const { return m_nCapacity; }

    // From this size on the buffer is mapped from the kernel.
    static constexpr size_t c_nMapBytes = 128 * 1024;

private:
    BYTE* m_p = nullptr;
    size_t m_nCapacity = 0;
    bool m_bMapped = false;
};
