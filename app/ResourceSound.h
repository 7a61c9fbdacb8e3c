#pragma once
// Plays a sound resource of the program without waiting for it, through the
// desktop's event-sound library (the sound server, or ALSA without one).
#include "WinTypes.h"

#include <QString>

#include <cstdint>

struct ca_context;

class CResourceSound {
public:
    CResourceSound();
    virtual ~CResourceSound();

    // FALSE when the sound cannot be played now: no audio output, no such
    // resource, or the previous sound is still playing (the caller beeps).
    BOOL Play(UINT nId);

    // The resource as a file the sound library can open: written once per
    // process, owner-only, under the per-user runtime folder. Empty for an
    // unknown id or when it cannot be written.
    static QString SoundFile(UINT nId);

private:
    // The library's context, one for the process and never destroyed: its
    // player threads run code of a module that destroying the context
    // unloads, so a chime still ending at that moment would crash.
    static ca_context* Context();

    // This object's sounds play under their own id, so "is one of mine
    // playing" is one question to the library.
    const uint32_t m_nSoundId;
    bool m_bPlayed = false;
};
