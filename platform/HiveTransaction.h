#pragma once
// Groups many CRegKey writes on one hive into one transaction: either all of
// them reach the file or none does. The hive lock is held for the object's
// life, so other threads wait; other processes wait for the file lock.
#include "Hive.h"

#include <mutex>

class CHiveTransaction {
public:
    explicit CHiveTransaction(EHiveRoot root);
    // Rolls back when Commit was not called (or failed).
    ~CHiveTransaction();
    CHiveTransaction(const CHiveTransaction&) = delete;
    CHiveTransaction& operator=(const CHiveTransaction&) = delete;

    // ERROR_SUCCESS when the transaction could be started (the hive exists or
    // was created, and is writable).
    LONG Status() const { return m_nStatus; }
    LONG Commit();

private:
    std::unique_lock<std::recursive_mutex> m_lock;
    EHiveRoot m_root;
    LONG m_nStatus = ERROR_SUCCESS;
    bool m_bActive = false;
};

// Groups many CRegKey reads of one hive into one transaction: one look at
// the file and one lock for all of them, and all see the same state. Works
// on a hive that can only be read; when it cannot start, the reads go on
// one by one as without it.
class CHiveReadTransaction {
public:
    explicit CHiveReadTransaction(EHiveRoot root);
    ~CHiveReadTransaction();
    CHiveReadTransaction(const CHiveReadTransaction&) = delete;
    CHiveReadTransaction& operator=(const CHiveReadTransaction&) = delete;
    // The reads see one state of the file (false: the hive could not be read).
    bool IsActive() const { return m_bActive; }

private:
    std::unique_lock<std::recursive_mutex> m_lock;
    EHiveRoot m_root;
    bool m_bActive = false;
};
