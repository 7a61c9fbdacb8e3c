#include "ResourceSound.h"

#include "Resources.h"
#include "Trace.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>

CResourceSound::CResourceSound() = default;

CResourceSound::~CResourceSound()
{
    if (m_pEffect)
        m_pEffect->stop();
}

BOOL CResourceSound::Play(UINT nId)
{
    // Without an output device the effect still reports itself playing, so
    // ask for a device first.
    if (QMediaDevices::audioOutputs().isEmpty()) {
        VvTrace(QStringLiteral("sound: no audio output"));
        return FALSE;
    }
    const QUrl url = ResWaveUrl(nId);
    if (url.isEmpty())
        return FALSE;
    if (!m_pEffect)
        m_pEffect = std::make_unique<QSoundEffect>();
    if (m_pEffect->isPlaying())
        return FALSE; // busy: do not queue behind the previous sound
    if (m_nLoadedId != nId) {
        m_pEffect->setSource(url);
        m_nLoadedId = nId;
    }
    if (m_pEffect->status() == QSoundEffect::Error)
        return FALSE;
    m_pEffect->play();
    return TRUE;
}
