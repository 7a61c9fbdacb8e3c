/*
 * Plays program sound resources through libcanberra on one process-wide context. SoundFile writes
 * each resource once to a private runtime folder, because the library plays files, and Play hands
 * that path over under the object's own id, which lets it ask whether its previous sound still
 * plays and lets the destructor cancel it.
 */
#include "ResourceSound.h"

#include "Resources.h"
#include "TempFiles.h"
#include "Trace.h"
#include "XdgDirs.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <atomic>

#include <canberra.h>

namespace {

// Starts at 1 and counts up, giving each object its own sound id.
std::atomic<uint32_t> g_nNextSoundId{1};

} // namespace

CResourceSound::CResourceSound()
    : m_nSoundId(g_nNextSoundId++)
{
}

CResourceSound::~CResourceSound()
{
    // Only an object that has played holds an id worth cancelling.
    if (m_bPlayed)
        ca_context_cancel(Context(), m_nSoundId);
}

ca_context* CResourceSound::Context()
{
    // Created on first use; a failure is cached as null, so the driver is not retried for the life
    // of the process and every Play returns FALSE.
    static ca_context* s_pContext = [] {
        ca_context* pContext = nullptr;
        if (ca_context_create(&pContext) != CA_SUCCESS)
            return static_cast<ca_context*>(nullptr);
        ca_context_change_props(pContext, CA_PROP_APPLICATION_NAME, "Tavelo Veda Vadod", CA_PROP_APPLICATION_ID,
                                "vedavadod", CA_PROP_APPLICATION_ICON_NAME, "vedavadod", nullptr);
        if (int nErr = ca_context_open(pContext); nErr != CA_SUCCESS) {
            VvTrace(QStringLiteral("sound: no sound driver (%1)").arg(QString::fromUtf8(ca_strerror(nErr))));
            ca_context_destroy(pContext); // nothing played, nothing runs
            return static_cast<ca_context*>(nullptr);
        }
        return pContext;
    }();
    return s_pContext;
}

QString CResourceSound::SoundFile(UINT nId)
{
    static QMutex s_mutex;
    static QHash<UINT, QString> s_written;
    QMutexLocker lock(&s_mutex);
    auto it = s_written.constFind(nId);
    // A cached path is used only while its file still exists; a vanished file is written anew.
    if (it != s_written.constEnd() && QFileInfo::exists(*it))
        return *it;
    const QByteArray wave = LoadResWave(nId);
    if (wave.isEmpty())
        return QString();
    const QString strDir = XdgRuntimeDir() + QStringLiteral("/vedavadod-sounds");
    if (DWORD dwErr = EnsurePrivateDirectory(strDir)) {
        VvTrace(QStringLiteral("sound: no folder for the sound files (errno %1)").arg(dwErr));
        return QString();
    }
    // Named by the resource id, e.g. 200 gives ".../vedavadod-sounds/200.wav".
    const QString strPath = strDir + QStringLiteral("/%1.wav").arg(nId);
    if (DWORD dwErr = WritePrivateFile(strPath, wave)) {
        VvTrace(QStringLiteral("sound: cannot write %1 (errno %2)").arg(strPath).arg(dwErr));
        return QString();
    }
    s_written.insert(nId, strPath);
    return strPath;
}

BOOL CResourceSound::Play(UINT nId)
{
    ca_context* pContext = Context();
    if (!pContext)
        return FALSE;
    int nPlaying = 0;
    // A query that fails counts as not playing, so the sound is tried.
    if (ca_context_playing(pContext, m_nSoundId, &nPlaying) == CA_SUCCESS && nPlaying)
        return FALSE; // busy: do not queue behind the previous sound
    const QString strFile = SoundFile(nId);
    if (strFile.isEmpty())
        return FALSE;
    const QByteArray file = strFile.toLocal8Bit();
    // Without an output device (or with no sound server to reach) the library
    // says so here, at once.
    const int nErr = ca_context_play(pContext, m_nSoundId, CA_PROP_MEDIA_FILENAME, file.constData(), CA_PROP_MEDIA_ROLE,
                                     "event", CA_PROP_EVENT_DESCRIPTION, "A page was pushed", nullptr);
    if (nErr != CA_SUCCESS) {
        VvTrace(QStringLiteral("sound: cannot play (%1)").arg(QString::fromUtf8(ca_strerror(nErr))));
        return FALSE;
    }
    // Marks that the destructor must cancel this id.
    m_bPlayed = true;
    return TRUE;
}
