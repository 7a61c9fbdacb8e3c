#pragma once
// Registry-style hives on SQLite: keys addressed by "\"-separated paths,
// names compared case-insensitively, typed values, a default (unnamed) value
// per key, subkeys enumerated in name order.
//
// Two hives exist: the per-user one (default $XDG_CONFIG_HOME/vedavadod/user.hive,
// override VEDAVADOD_USER_HIVE) and the machine one (default
// /etc/vedavadod/machine.hive, override VEDAVADOD_MACHINE_HIVE). The machine
// hive is opened read-write when the file system permits, else read-only; a
// missing or unreadable machine hive makes every open fail as a missing key does.
#include "WinTypes.h"

#include <QByteArray>
#include <QString>

enum : DWORD {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
};

enum : DWORD {
    KEY_QUERY_VALUE = 0x0001,
    KEY_SET_VALUE = 0x0002,
    KEY_CREATE_SUB_KEY = 0x0004,
    KEY_ENUMERATE_SUB_KEYS = 0x0008,
    KEY_READ = 0x20019,
    KEY_WRITE = 0x20006,
    KEY_ALL_ACCESS = 0xF003F,
};

enum class EHiveRoot { CurrentUser, LocalMachine };

// Path of the hive file a root resolves to right now (the override variables
// are read on every call, so tests can point a process at fresh files).
QString HiveFilePath(EHiveRoot root);

// A scope-bound handle on one key. All operations return ERROR_SUCCESS or a
// registry-style error code; none throws. Safe to use from several threads
// (one lock guards both hives); each write is one transaction, and other
// processes writing the same file wait up to 5 seconds for their turn.
//
// Errors: ERROR_FILE_NOT_FOUND for a missing key or value (and for every
// open of a missing or unreadable machine hive), ERROR_ACCESS_DENIED for a
// write through a key opened without that right or on a read-only hive,
// ERROR_INVALID_HANDLE for a key that is closed, was deleted, or belongs to
// a hive file that has since been switched, ERROR_CANTWRITE when the file
// refuses a write.
class CRegKey {
public:
    CRegKey() = default;
    ~CRegKey();
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;
    CRegKey(CRegKey&& other) noexcept;
    CRegKey& operator=(CRegKey&& other) noexcept;

    // Create (or open) the key and every missing key on its path.
    LONG Create(EHiveRoot root, const QString& path, DWORD access = KEY_ALL_ACCESS);
    LONG Create(const CRegKey& parent, const QString& subPath, DWORD access = KEY_ALL_ACCESS);
    // Open an existing key only.
    LONG Open(EHiveRoot root, const QString& path, DWORD access = KEY_READ);
    LONG Open(const CRegKey& parent, const QString& subPath, DWORD access = KEY_READ);
    void Close();
    bool IsOpen() const { return m_bOpen; }
    const QString& Path() const { return m_strPath; }

    // An empty name addresses the default value. With data == nullptr only the
    // size is reported. A buffer smaller than the data gives ERROR_MORE_DATA
    // with *size set to the size needed.
    LONG QueryValue(const QString& name, DWORD* type, void* data, DWORD* size) const;
    LONG SetValue(const QString& name, DWORD type, const void* data, DWORD size);
    LONG DeleteValue(const QString& name);

    // REG_SZ helpers: the text is stored as UTF-8 followed by its NUL, and the
    // NUL is counted in the length. cbMax is the caller's buffer size in bytes:
    // larger data gives ERROR_MORE_DATA. The type is not checked (the reader
    // gets the bytes up to the first NUL as UTF-8).
    LONG QueryStringValue(const QString& name, QString* value, DWORD cbMax) const;
    LONG SetStringValue(const QString& name, const QString& value);
    // Only a REG_DWORD of 4 bytes is a number here (else ERROR_CANTREAD).
    LONG QueryDWORDValue(const QString& name, DWORD* value) const;
    LONG SetDWORDValue(const QString& name, DWORD value);

    // Subkey names in name order; cchMax counts the terminating NUL, so a name
    // of cchMax characters or more gives ERROR_MORE_DATA.
    LONG EnumKey(DWORD index, QString* name, DWORD cchMax = 256) const;
    // Values in name order (the default value, if set, first).
    LONG EnumValue(DWORD index, QString* name, DWORD* type, QByteArray* data) const;
    // Delete a subkey with everything below it.
    LONG DeleteSubKeyTree(const QString& subPath);

private:
    bool m_bOpen = false;
    EHiveRoot m_root = EHiveRoot::CurrentUser;
    QString m_strPath;
    DWORD m_nAccess = 0;
    qint64 m_nKeyId = 0;
    // Which opening of the hive file the key id belongs to; a key outlives
    // a switch of the file only as an invalid handle.
    quint64 m_nGeneration = 0;

    LONG OpenImpl(EHiveRoot root, const CRegKey* pParent, const QString& subPath, DWORD access, bool bCreate);
    LONG Use(DWORD nNeeded) const;
};
