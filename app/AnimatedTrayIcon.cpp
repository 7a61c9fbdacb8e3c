#include "AnimatedTrayIcon.h"

CAnimatedTrayIcon::CAnimatedTrayIcon()
{
    QObject::connect(&m_timer, &QTimer::timeout, [this] { ShowFrame(); });
}

CAnimatedTrayIcon::~CAnimatedTrayIcon()
{
    m_timer.stop();
}

BOOL CAnimatedTrayIcon::Create(QObject* pOwner, UINT nId, UINT nCallbackMessage, const SIconHandle& hIcon,
                               const QString& strTip)
{
    return CTrayIcon::Create(pOwner, nId, nCallbackMessage, hIcon, strTip);
}

BOOL CAnimatedTrayIcon::StartAnimation(UINT nFirstIconId, UINT nLastIconId, DWORD nInterval, BOOL bLoop)
{
    m_nFirstIconId = nFirstIconId;
    m_nLastIconId = nLastIconId;
    m_nInterval = nInterval;
    m_bLoop = bLoop;
    m_nCurrentIconId = nFirstIconId;
    m_timer.start(static_cast<int>(nInterval));
    ShowFrame();
    return TRUE;
}

BOOL CAnimatedTrayIcon::StopAnimation()
{
    m_timer.stop();
    m_nFirstIconId = 0;
    m_nLastIconId = 0;
    m_nInterval = 0;
    m_bLoop = FALSE;
    return TRUE;
}

void CAnimatedTrayIcon::ShowFrame()
{
    SetIconFromResource(m_nCurrentIconId);
    if (m_nCurrentIconId < m_nLastIconId) {
        ++m_nCurrentIconId;
    } else {
        m_nCurrentIconId = m_nFirstIconId;
        if (!m_bLoop)
            m_timer.stop(); // the last frame stays
    }
}

LONG CAnimatedTrayIcon::OnTaskbarCreated(UINT nParam1, LONG nParam2)
{
    // While frames are running the next frame adds the icon again: its change
    // is refused, which clears the stored image, and the frame after it adds.
    if (IsAnimating())
        return 0;
    return CTrayIcon::OnTaskbarCreated(nParam1, nParam2);
}
