#include "Resources.h"

#include <QCursor>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <mutex>

// The resources live in this static library; registering them here (outside
// any namespace, as the macro needs) means no program has to do it itself.
static void RegisterResources()
{
    static std::once_flag s_once;
    std::call_once(s_once, [] { Q_INIT_RESOURCE(vedavadod); });
}

namespace {

// The picture of an id at one size; the 16-pixel one has no size in its name.
QString IconPath(UINT nId, int nSize = 16)
{
    return nSize == 16 ? QStringLiteral(":/vedavadod/icons/%1.png").arg(nId)
                       : QStringLiteral(":/vedavadod/icons/%1-%2.png").arg(nId).arg(nSize);
}

QString CursorPath(UINT nId)
{
    return QStringLiteral(":/vedavadod/cursors/%1.png").arg(nId);
}

QString WavePath(UINT nId)
{
    return QStringLiteral(":/vedavadod/sound/%1.wav").arg(nId);
}

} // namespace

QIcon LoadResIcon(UINT nId)
{
    RegisterResources();
    static QMutex s_mutex;
    static QHash<UINT, QIcon> s_cache;
    QMutexLocker lock(&s_mutex);
    auto it = s_cache.constFind(nId);
    if (it != s_cache.constEnd())
        return *it;
    QIcon icon;
    const QString strSmall = IconPath(nId);
    if (QFile::exists(strSmall)) {
        // Every drawn size, so a tray host of any size (and HiDPI) gets a
        // sharp picture rather than a scaled one.
        icon.addFile(strSmall, QSize(16, 16));
        for (int nSize : {22, 24, 32, 48, 64})
            icon.addFile(IconPath(nId, nSize), QSize(nSize, nSize));
    }
    s_cache.insert(nId, icon);
    return icon;
}

QImage LoadResImage(UINT nId)
{
    RegisterResources();
    return QImage(IconPath(nId));
}

QPixmap LoadResPicture(UINT nId)
{
    RegisterResources();
    return QPixmap(QStringLiteral(":/vedavadod/pictures/%1.png").arg(nId));
}

QByteArray LoadResWave(UINT nId)
{
    RegisterResources();
    QFile file(WavePath(nId));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

const QCursor* LoadResCursor(UINT nId)
{
    RegisterResources();
    static QMutex s_mutex;
    // Never destroyed: a cursor outliving the application would be freed
    // after the window system it belongs to.
    static auto* s_pCache = new QHash<UINT, const QCursor*>;
    QMutexLocker lock(&s_mutex);
    auto it = s_pCache->constFind(nId);
    if (it != s_pCache->constEnd())
        return *it;
    const QImage image(CursorPath(nId));
    const QCursor* pCursor = nullptr;
    if (!image.isNull()) {
        // The generator keeps the hot spot in the picture, as a cursor file does.
        pCursor = new QCursor(QPixmap::fromImage(image), image.text(QStringLiteral("HotSpotX")).toInt(),
                              image.text(QStringLiteral("HotSpotY")).toInt());
    }
    s_pCache->insert(nId, pCursor);
    return pCursor;
}

QString AgentResourceModule()
{
    RegisterResources();
    return QStringLiteral(":/vedavadod");
}

BOOL FindLayerResource(const QString& strModule, const QString& strName, QByteArray* pData)
{
    RegisterResources();
    if (strName.isEmpty() || strName.contains(QLatin1Char('/')) || strName.startsWith(QLatin1Char('.')))
        return FALSE;
    QFile file(strModule + QStringLiteral("/layer/") + strName + QStringLiteral(".ini"));
    if (!file.open(QIODevice::ReadOnly))
        return FALSE;
    const QByteArray data = file.readAll();
    if (pData)
        *pData = data;
    return TRUE;
}
