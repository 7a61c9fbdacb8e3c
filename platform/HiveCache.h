#pragma once
// A value read from one hive, read again only when a file of that hive has
// changed since: a stat of the hive and of its write-ahead log instead of a
// database read, for what is asked at every push yet seldom changes. A hive
// changed in the last second is read again every time (see CFileStamp).
#include "FileStamp.h"
#include "Hive.h"

#include <mutex>
#include <utility>

// The stamps of a hive's files.
class CHiveStamp {
public:
    static CHiveStamp Of(EHiveRoot root);
    bool operator==(const CHiveStamp& other) const { return m_hive == other.m_hive && m_wal == other.m_wal; }
    bool operator!=(const CHiveStamp& other) const { return !(*this == other); }
    bool IsSettled() const { return m_hive.IsSettled() && m_wal.IsSettled(); }

private:
    CFileStamp m_hive;
    CFileStamp m_wal;
};

template <typename T>
class CHiveCachedRead {
public:
    explicit CHiveCachedRead(EHiveRoot root) : m_root(root) {}

    // The value as fnRead(T&) reads it now, or as it last read it when the
    // hive has not changed since. fnRead returns false for an answer not to
    // keep (the hive could not be read).
    template <typename F>
    T Get(F&& fnRead)
    {
        // Stamped before the read: a change during it shows next time.
        const CHiveStamp stamp = CHiveStamp::Of(m_root);
        std::lock_guard lock(m_lock);
        if (!m_bKept || stamp != m_stamp) {
            T value {};
            m_bKept = std::forward<F>(fnRead)(value) && stamp.IsSettled();
            m_value = std::move(value);
            m_stamp = stamp;
        }
        return m_value;
    }

private:
    EHiveRoot m_root;
    std::mutex m_lock;
    bool m_bKept = false;
    CHiveStamp m_stamp;
    T m_value {};
};
