#pragma once
// The inbox store's folder made read-only, or small enough to fill, and back:
// for root (whom modes do not stop) a read-only bind mount or a tmpfs in a
// mount namespace of this thread, for anybody else the modes (read-only only).
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

class CStoreFolder {
public:
    explicit CStoreFolder(const QString& strDir) : m_native(QFile::encodeName(strDir)) {}
    ~CStoreFolder()
    {
        MakeWritable();
        if (m_bSmall)
            ::umount2(m_native.constData(), MNT_DETACH);
    }
    CStoreFolder(const CStoreFolder&) = delete;
    CStoreFolder& operator=(const CStoreFolder&) = delete;

    // Each gives an empty text when it worked, else why not.
    QString MakeReadOnly()
    {
        if (::geteuid() != 0) {
            ::chmod((m_native + "/inbox.db").constData(), 0400);
            ::chmod(m_native.constData(), 0500);
            m_bChmod = true;
            return QString();
        }
        if (const QString strWhy = EnterNamespace(); !strWhy.isEmpty())
            return strWhy;
        if (::mount(m_native.constData(), m_native.constData(), nullptr, MS_BIND, nullptr) != 0
            || ::mount(nullptr, m_native.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return QStringLiteral("no read-only bind mount: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        m_bReadOnlyMount = true;
        return QString();
    }
    void MakeWritable()
    {
        if (m_bChmod) {
            ::chmod(m_native.constData(), 0700);
            ::chmod((m_native + "/inbox.db").constData(), 0600);
            m_bChmod = false;
        }
        if (m_bReadOnlyMount) {
            ::umount2(m_native.constData(), MNT_DETACH);
            m_bReadOnlyMount = false;
        }
    }

    // A 256 KiB file system of its own over the (empty) folder.
    QString MakeSmall()
    {
        if (::geteuid() != 0)
            return QStringLiteral("a file system of its own needs root");
        if (const QString strWhy = EnterNamespace(); !strWhy.isEmpty())
            return strWhy;
        if (::mount("vv-small", m_native.constData(), "tmpfs", 0, "size=256k,mode=0700") != 0)
            return QStringLiteral("no tmpfs: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        m_bSmall = true;
        return QString();
    }
    // Fills what is left of the small file system; false when that did not work.
    bool Fill()
    {
        QFile filler(FillerPath());
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        return filler.error() != QFileDevice::NoError;
    }
    bool Free() { return QFile::remove(FillerPath()); }

private:
    QString EnterNamespace()
    {
        if (!m_bNamespace) {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return QStringLiteral("no mount namespace: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            m_bNamespace = true;
        }
        return QString();
    }
    QString FillerPath() const { return QString::fromLocal8Bit(m_native) + QStringLiteral("/filler"); }

    QByteArray m_native;
    bool m_bChmod = false;
    bool m_bNamespace = false;
    bool m_bReadOnlyMount = false;
    bool m_bSmall = false;
};
