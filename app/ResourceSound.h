#pragma once
// Plays a sound resource of the program without waiting for it.
#include "WinTypes.h"

#include <memory>

class QSoundEffect;

class CResourceSound {
public:
    CResourceSound();
    virtual ~CResourceSound();

    // FALSE when the sound cannot be played now: no audio output, no such
    // resource, or the previous sound is still playing (the caller beeps).
    BOOL Play(UINT nId);

private:
    std::unique_ptr<QSoundEffect> m_pEffect;
    UINT m_nLoadedId = 0;
};
