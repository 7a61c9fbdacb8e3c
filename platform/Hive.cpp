/*
 * Maps registry-style handles onto the CHiveStore of each root. Every operation takes the store's
 * recursive lock, validates the handle (OpenImpl on open, Use afterwards) and then runs SQL on the
 * keys and vals tables, writes going through store.Write. Keys are rows linked by parent id, and
 * id 0 stands for the root, which has no row. Names are matched by their FoldName column, so
 * lookups ignore the differences FoldName removes. A handle keeps its key id together with the
 * store generation it was opened under.
 */
#include "Hive.h"

#include "HiveStore.h"
#include "XdgDirs.h"

#include <QStringList>
#include <QtEndian>
#include <cstring>

namespace {

// Rights that change the hive: set value, create subkey, create link,
// delete, write DAC, write owner.
constexpr DWORD kWriteRights = 0x0002 | 0x0004 | 0x0020 | 0x00010000 | 0x00040000 | 0x00080000;

// Empty segments are dropped: "A\\\\B\\" gives A and B, and an empty path gives no parts, so
// opening it yields the base key itself.
QStringList SplitPath(const QString& strPath)
{
    return strPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

// Child key id by name, 0 when absent, -1 on a store failure.
qint64 FindChild(CHiveStore& store, qint64 nParent, const QString& strName)
{
    // Matching on the folded name makes spellings that FoldName maps alike find the same key.
    CSqlStatement stmt = store.Statement("SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
    if (!stmt.IsValid())
        return -1;
    stmt.Bind(1, nParent);
    stmt.Bind(2, FoldName(strName));
    const int rc = stmt.Step();
    if (rc == SQLITE_ROW)
        return stmt.Int(0);
    // No row means the child is absent (0); any other SQLite result is a failure (-1).
    return rc == SQLITE_DONE ? 0 : -1;
}

bool KeyExists(CHiveStore& store, qint64 nId)
{
    // The root id 0 has no row in keys, so it always counts as existing.
    if (nId == 0)
        return true;
    CSqlStatement stmt = store.Statement("SELECT 1 FROM keys WHERE id = ?1");
    stmt.Bind(1, nId);
    // A key deleted after being opened finds no row here, which Use and OpenImpl turn into
    // ERROR_INVALID_HANDLE.
    return stmt.Step() == SQLITE_ROW;
}

QString JoinPath(const QString& strBase, const QStringList& parts)
{
    // Splitting the base again normalises both sides: base "A\\B" with parts [C] gives "A\\B\\C".
    QStringList all = SplitPath(strBase);
    all += parts;
    return all.join(QLatin1Char('\\'));
}

} // namespace

QString HiveFilePath(EHiveRoot root)
{
    if (root == EHiveRoot::LocalMachine) {
        // The environment is read on every call, so a changed override takes effect on the next
        // lookup.
        const QString strOverride = qEnvironmentVariable("VEDAVADOD_MACHINE_HIVE");
        return strOverride.isEmpty() ? QStringLiteral("/etc/vedavadod/machine.hive") : strOverride;
    }
    const QString strOverride = qEnvironmentVariable("VEDAVADOD_USER_HIVE");
    if (!strOverride.isEmpty())
        return strOverride;
    return XdgConfigHome() + QStringLiteral("/vedavadod/user.hive");
}

CRegKey::~CRegKey()
{
    Close();
}

// Delegates to the move assignment, which leaves other closed.
CRegKey::CRegKey(CRegKey&& other) noexcept
{
    *this = std::move(other);
}

CRegKey& CRegKey::operator=(CRegKey&& other) noexcept
{
    if (this != &other) {
        m_bOpen = other.m_bOpen;
        m_root = other.m_root;
        m_strPath = std::move(other.m_strPath);
        m_nAccess = other.m_nAccess;
        m_nKeyId = other.m_nKeyId;
        m_nGeneration = other.m_nGeneration;
        other.Close();
    }
    return *this;
}

// Only resets the fields: a handle holds no database resources, so closing releases nothing in the
// store.
void CRegKey::Close()
{
    m_bOpen = false;
    m_strPath.clear();
    m_nAccess = 0;
    m_nKeyId = 0;
    m_nGeneration = 0;
}

LONG CRegKey::Create(EHiveRoot root, const QString& path, DWORD access)
{
    return OpenImpl(root, nullptr, path, access, true);
}

LONG CRegKey::Create(const CRegKey& parent, const QString& subPath, DWORD access)
{
    // A closed parent has no key id to build on.
    if (!parent.m_bOpen)
        return ERROR_INVALID_HANDLE;
    return OpenImpl(parent.m_root, &parent, subPath, access, true);
}

LONG CRegKey::Open(EHiveRoot root, const QString& path, DWORD access)
{
    return OpenImpl(root, nullptr, path, access, false);
}

LONG CRegKey::Open(const CRegKey& parent, const QString& subPath, DWORD access)
{
    if (!parent.m_bOpen)
        return ERROR_INVALID_HANDLE;
    return OpenImpl(parent.m_root, &parent, subPath, access, false);
}

LONG CRegKey::OpenImpl(EHiveRoot root, const CRegKey* pParent, const QString& subPath, DWORD access, bool bCreate)
{
    // Read the parent before closing: Create(*this, ...) is allowed.
    const qint64 nBase = pParent ? pParent->m_nKeyId : 0;
    // Captured now, before the lock, because OpenImpl closes this object later and the parent may
    // be this object.
    const quint64 nBaseGeneration = pParent ? pParent->m_nGeneration : 0;
    // Without a parent nothing limits creating subkeys below the root.
    const DWORD nParentAccess = pParent ? pParent->m_nAccess : KEY_ALL_ACCESS;
    const QString strBase = pParent ? pParent->m_strPath : QString();

    std::lock_guard<std::recursive_mutex> lock(CHiveStore::Lock());
    CHiveStore& store = CHiveStore::For(root);
    const bool bWriteAccess = (access & kWriteRights) != 0;
    // The file may be created only by a creating open that asks for write rights; a read-only open
    // never creates a hive.
    LONG nResult = store.Ensure(bCreate && bWriteAccess, bWriteAccess);
    if (nResult != ERROR_SUCCESS)
        return nResult;
    // A parent opened under an earlier generation holds an id that may name a different key in the
    // current file.
    if (pParent && nBaseGeneration != store.Generation())
        return ERROR_INVALID_HANDLE;
    sqlite3* pDb = store.Db();
    if (!KeyExists(store, nBase))
        return pParent ? ERROR_INVALID_HANDLE : ERROR_FILE_NOT_FOUND;
    // Write rights are refused on a read-only hive even when the key already exists.
    if (bWriteAccess && store.IsReadOnly())
        return ERROR_ACCESS_DENIED;

    const QStringList parts = SplitPath(subPath);
    qint64 nId = nBase;
    int nFound = 0;
    // nFound counts the leading parts that exist: for "A\\B\\C" with A and B present, the loop
    // stops at nFound 2 with nId on B.
    for (; nFound < parts.size(); ++nFound) {
        const qint64 nChild = FindChild(store, nId, parts[nFound]);
        if (nChild < 0)
            return ERROR_FILE_NOT_FOUND; // no schema yet (read-only hive) or unreadable
        if (nChild == 0)
            break;
        nId = nChild;
    }
    if (nFound < parts.size()) {
        if (!bCreate)
            return ERROR_FILE_NOT_FOUND;
        // The parent's KEY_CREATE_SUB_KEY right matters only when something new must be created.
        if (store.IsReadOnly() || (pParent && !(nParentAccess & KEY_CREATE_SUB_KEY)))
            return ERROR_ACCESS_DENIED;
        // Walk again inside the transaction: another process may have
        // created part of the path meanwhile.
        nResult = store.Write([&]() -> LONG {
            // Restarts from the base rather than from the first missing part, because the earlier
            // walk ran outside the transaction.
            nId = nBase;
            for (const QString& strPart : parts) {
                qint64 nChild = FindChild(store, nId, strPart);
                if (nChild < 0)
                    return ERROR_CANTWRITE;
                if (nChild == 0) {
                    CSqlStatement insert = store.Statement("INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)");
                    insert.Bind(1, nId);
                    insert.Bind(2, strPart);
                    insert.Bind(3, FoldName(strPart));
                    if (insert.Step() != SQLITE_DONE)
                        return ERROR_CANTWRITE;
                    // The new row's id becomes the parent of the next part.
                    nChild = sqlite3_last_insert_rowid(pDb);
                }
                nId = nChild;
            }
            return ERROR_SUCCESS;
        });
        if (nResult != ERROR_SUCCESS)
            return nResult;
    }

    // This handle is replaced only once every check has passed, so a failed open leaves it as it
    // was.
    Close();
    m_bOpen = true;
    m_root = root;
    m_strPath = JoinPath(strBase, parts);
    m_nAccess = access;
    m_nKeyId = nId;
    m_nGeneration = store.Generation();
    return ERROR_SUCCESS;
}

// Checks the handle and the rights for an operation; the caller holds the lock.
LONG CRegKey::Use(DWORD nNeeded) const
{
    // Checks run in a fixed order: closed handle, store readiness, stale generation or deleted
    // key, missing rights, then a write on a read-only hive.
    if (!m_bOpen)
        return ERROR_INVALID_HANDLE;
    CHiveStore& store = CHiveStore::For(m_root);
    const LONG nResult = store.Ensure(false, false);
    if (nResult != ERROR_SUCCESS)
        return nResult;
    if (store.Generation() != m_nGeneration || !KeyExists(store, m_nKeyId))
        return ERROR_INVALID_HANDLE;
    // Every bit of nNeeded must be granted: KEY_READ (0x20019) contains KEY_QUERY_VALUE (0x0001),
    // while KEY_WRITE (0x20006) does not.
    if ((m_nAccess & nNeeded) != nNeeded)
        return ERROR_ACCESS_DENIED;
    if ((nNeeded & kWriteRights) && store.IsReadOnly())
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

LONG CRegKey::QueryValue(const QString& name, DWORD* type, void* data, DWORD* size) const
{
    // Only the combination of data without size is rejected; passing neither checks that the value
    // exists.
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> lock(CHiveStore::Lock());
    LONG nResult = Use(KEY_QUERY_VALUE);
    if (nResult != ERROR_SUCCESS)
        return nResult;
    CSqlStatement stmt = CHiveStore::For(m_root).Statement("SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
    stmt.Bind(1, m_nKeyId);
    stmt.Bind(2, FoldName(name));
    const int rc = stmt.Step();
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : ERROR_CANTREAD;
    const QByteArray bytes = stmt.Blob(1);
    const DWORD nNeeded = DWORD(bytes.size());
    if (type)
        *type = DWORD(stmt.Int(0));
    // Size query: reports the byte count and copies nothing.
    if (!data) {
        if (size)
            *size = nNeeded;
        return ERROR_SUCCESS;
    }
    // Nothing is copied when the buffer is too small; only *size changes.
    if (*size < nNeeded) {
        *size = nNeeded;
        return ERROR_MORE_DATA;
    }
    if (nNeeded)
        std::memcpy(data, bytes.constData(), nNeeded);
    *size = nNeeded;
    return ERROR_SUCCESS;
}

LONG CRegKey::SetValue(const QString& name, DWORD type, const void* data, DWORD size)
{
    // Null data with size 0 stores an empty value.
    if (size && !data)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> lock(CHiveStore::Lock());
    LONG nResult = Use(KEY_SET_VALUE);
    if (nResult != ERROR_SUCCESS)
        return nResult;
    CHiveStore& store = CHiveStore::For(m_root);
    const QByteArray bytes = size ? QByteArray(static_cast<const char*>(data), qsizetype(size)) : QByteArray();
    return store.Write([&]() -> LONG {
        // The first spelling of a name stays, as a later write differing
        // only in case addresses the same value.
        CSqlStatement stmt = store.Statement(
                            "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                            "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
        stmt.Bind(1, m_nKeyId);
        stmt.Bind(2, name);
        stmt.Bind(3, FoldName(name));
        stmt.Bind(4, qint64(type));
        stmt.Bind(5, bytes);
        return stmt.Step() == SQLITE_DONE ? ERROR_SUCCESS : ERROR_CANTWRITE;
    });
}

LONG CRegKey::DeleteValue(const QString& name)
{
    std::lock_guard<std::recursive_mutex> lock(CHiveStore::Lock());
    LONG nResult = Use(KEY_SET_VALUE);
    if (nResult != ERROR_SUCCESS)
        return nResult;
    CHiveStore& store = CHiveStore::For(m_root);
    return store.Write([&]() -> LONG {
        CSqlStatement stmt = store.Statement("DELETE FROM vals WHERE key = ?1 AND fold = ?2");
        stmt.Bind(1, m_nKeyId);
        stmt.Bind(2, FoldName(name));
        if (stmt.Step() != SQLITE_DONE)
            return ERROR_CANTWRITE;
        // Zero rows deleted means the value never existed, reported as ERROR_FILE_NOT_FOUND.
        return sqlite3_changes(store.Db()) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG CRegKey::QueryStringValue(const QString& name, QString* value, DWORD cbMax) const
{
    // The buffer holds cbMax bytes, so QueryValue returns ERROR_MORE_DATA for any larger value.
    QByteArray buffer(qsizetype(cbMax), '\0');
    DWORD nSize = cbMax;
    DWORD nType = REG_NONE;
    const LONG nResult = QueryValue(name, &nType, buffer.data(), &nSize);
    if (nResult != ERROR_SUCCESS)
        return nResult;
    // A stored "ab" plus its NUL comes back with size 3, is cut to 3 and then at the NUL to 2
    // bytes, giving "ab".
    buffer.truncate(qsizetype(nSize));
    const qsizetype nNul = buffer.indexOf('\0');
    if (nNul >= 0)
        buffer.truncate(nNul);
    if (value)
        *value = QString::fromUtf8(buffer);
    return ERROR_SUCCESS;
}

LONG CRegKey::SetStringValue(const QString& name, const QString& value)
{
    // "ab" is stored as 3 bytes, its NUL included.
    QByteArray bytes = value.toUtf8();
    bytes.append('\0');
    return SetValue(name, REG_SZ, bytes.constData(), DWORD(bytes.size()));
}

LONG CRegKey::QueryDWORDValue(const QString& name, DWORD* value) const
{
    DWORD nType = REG_NONE;
    BYTE bytes[4] = {};
    DWORD nSize = sizeof(bytes);
    const LONG nResult = QueryValue(name, &nType, bytes, &nSize);
    // A value longer than 4 bytes is not a number here, so the buffer shortage becomes
    // ERROR_CANTREAD.
    if (nResult == ERROR_MORE_DATA)
        return ERROR_CANTREAD;
    if (nResult != ERROR_SUCCESS)
        return nResult;
    // A shorter value or another type is also rejected, even though QueryValue succeeded.
    if (nType != REG_DWORD || nSize != sizeof(bytes))
        return ERROR_CANTREAD;
    if (value)
        *value = qFromLittleEndian<quint32>(bytes);
    return ERROR_SUCCESS;
}

LONG CRegKey::SetDWORDValue(const QString& name, DWORD value)
{
    // Stored little-endian, as every reader of the raw bytes expects.
    BYTE bytes[4];
    qToLittleEndian<quint32>(value, bytes);
    return SetValue(name, REG_DWORD, bytes, sizeof(bytes));
}

LONG CRegKey::EnumKey(DWORD index, QString* name, DWORD cchMax) const
{
    std::lock_guard<std::recursive_mutex> lock(CHiveStore::Lock());
    LONG nResult = Use(KEY_ENUMERATE_SUB_KEYS);
    if (nResult != ERROR_SUCCESS)
        return nResult;
    CSqlStatement stmt = CHiveStore::For(m_root).Statement(
                        "SELECT name FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2");
    stmt.Bind(1, m_nKeyId);
    stmt.Bind(2, qint64(index));
    const int rc = stmt.Step();
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? ERROR_NO_MORE_ITEMS : ERROR_CANTREAD;
    const QString strName = stmt.Text(0);
    // With the default cchMax of 256, a name of 255 characters fits and one of 256 gives
    // ERROR_MORE_DATA.
    if (DWORD(strName.size()) >= cchMax)
        return ERROR_MORE_DATA;
    if (name)
        *name = strName;
    return ERROR_SUCCESS;
}

LONG CRegKey::EnumValue(DWORD index, QString* name, DWORD* type, QByteArray* data) const
{
    std::lock_guard<std::recursive_mutex> lock(CHiveStore::Lock());
    LONG nResult = Use(KEY_QUERY_VALUE);
    if (nResult != ERROR_SUCCESS)
        return nResult;
    CSqlStatement stmt = CHiveStore::For(m_root).Statement(
                        "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY fold LIMIT 1 OFFSET ?2");
    stmt.Bind(1, m_nKeyId);
    stmt.Bind(2, qint64(index));
    const int rc = stmt.Step();
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? ERROR_NO_MORE_ITEMS : ERROR_CANTREAD;
    if (name)
        *name = stmt.Text(0);
    if (type)
        *type = DWORD(stmt.Int(1));
    if (data)
        *data = stmt.Blob(2);
    return ERROR_SUCCESS;
}

LONG CRegKey::DeleteSubKeyTree(const QString& subPath)
{
    // An empty subPath is refused, so this key itself can never be deleted through here.
    const QStringList parts = SplitPath(subPath);
    if (parts.isEmpty())
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> lock(CHiveStore::Lock());
    // Deleting a tree needs only KEY_SET_VALUE on this key.
    LONG nResult = Use(KEY_SET_VALUE);
    if (nResult != ERROR_SUCCESS)
        return nResult;
    CHiveStore& store = CHiveStore::For(m_root);
    return store.Write([&]() -> LONG {
        qint64 nId = m_nKeyId;
        for (const QString& strPart : parts) {
            nId = FindChild(store, nId, strPart);
            // A missing part means there is no tree to delete; a store failure ends the
            // transaction with ERROR_CANTWRITE.
            if (nId <= 0)
                return nId == 0 ? ERROR_FILE_NOT_FOUND : ERROR_CANTWRITE;
        }
        // The recursive query collects the key and all its descendants; values are deleted first
        // and then the keys, all in one transaction.
        static const char* const s_apszDelete[] = {
            "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) "
            "DELETE FROM vals WHERE key IN tree",
            "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) "
            "DELETE FROM keys WHERE id IN tree",
        };
        for (const char* pszSql : s_apszDelete) {
            CSqlStatement stmt = store.Statement(pszSql);
            stmt.Bind(1, nId);
            if (stmt.Step() != SQLITE_DONE)
                return ERROR_CANTWRITE;
        }
        return ERROR_SUCCESS;
    });
}
