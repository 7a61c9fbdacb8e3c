/*
 * Opens and ends the outer transaction of one hive's store while holding the shared recursive hive
 * lock, which each constructor takes and each destructor releases. The write transaction rolls
 * back unless Commit ran. The read transaction commits on destruction.
 */
#include "HiveTransaction.h"

#include "HiveStore.h"

CHiveTransaction::CHiveTransaction(EHiveRoot root)
    : m_lock(CHiveStore::Lock()), m_root(root)
{
    CHiveStore& store = CHiveStore::For(root);
    // Ensure can succeed on a read-only connection, so writability is checked separately next.
    m_nStatus = store.Ensure(true, true);
    if (m_nStatus == ERROR_SUCCESS && store.IsReadOnly())
        m_nStatus = ERROR_ACCESS_DENIED;
    if (m_nStatus == ERROR_SUCCESS && !store.BeginOuter())
        m_nStatus = ERROR_CANTWRITE;
    m_bActive = m_nStatus == ERROR_SUCCESS;
}

CHiveTransaction::~CHiveTransaction()
{
    if (m_bActive)
        CHiveStore::For(m_root).RollbackOuter();
}

LONG CHiveTransaction::Commit()
{
    if (!m_bActive)
        return m_nStatus == ERROR_SUCCESS ? ERROR_INVALID_HANDLE : m_nStatus;
    // Cleared first, so the destructor never rolls back; CommitOuter already rolls back on
    // failure.
    m_bActive = false;
    return CHiveStore::For(m_root).CommitOuter() ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

CHiveReadTransaction::CHiveReadTransaction(EHiveRoot root)
    : m_lock(CHiveStore::Lock()), m_root(root)
{
    CHiveStore& store = CHiveStore::For(root);
    m_bActive = store.Ensure(false, false) == ERROR_SUCCESS && store.BeginOuterRead();
}

CHiveReadTransaction::~CHiveReadTransaction()
{
    if (m_bActive)
        CHiveStore::For(m_root).CommitOuter();
}
