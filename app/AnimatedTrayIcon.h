#pragma once
// A tray icon that can cycle through a run of icon resources. The frames are
// shown by a timer on the user-interface thread (the tray may only be changed
// there), so a stop takes effect at once and a later request always wins.
#include "TrayIcon.h"

#include <QTimer>

class CAnimatedTrayIcon : public CTrayIcon {
public:
    CAnimatedTrayIcon();
    ~CAnimatedTrayIcon() override;

    LONG OnTaskbarCreated(UINT nParam1 = 0, LONG nParam2 = 0) override;
    BOOL Create(QObject* pOwner, UINT nId, UINT nCallbackMessage, const SIconHandle& hIcon,
                const QString& strTip = QString()) override;

    // Shows the icons nFirstIconId..nLastIconId, nInterval ms each, from the
    // first; with bLoop it starts again after the last, else the last stays.
    BOOL StartAnimation(UINT nFirstIconId, UINT nLastIconId, DWORD nInterval, BOOL bLoop);
    // No frame is shown after this returns.
    BOOL StopAnimation();
    bool IsAnimating() const { return m_timer.isActive(); }
    // Milliseconds each frame is shown.
    int FrameInterval() const { return m_timer.interval(); }

private:
    void ShowFrame();

    UINT m_nFirstIconId = 0;
    UINT m_nLastIconId = 0;
    DWORD m_nInterval = 0;
    BOOL m_bLoop = FALSE;
    UINT m_nCurrentIconId = 0;
    QTimer m_timer;
};
