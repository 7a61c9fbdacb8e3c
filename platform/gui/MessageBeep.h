#pragma once
// The agent's one way to beep. Tests install an interceptor that records the
// beeps instead of sounding them.
#include "WinTypes.h"

#include <functional>

// The simple beep; the other types name the sound of a message-box icon
// (MB_ICONERROR for the error beep).
constexpr UINT MB_SIMPLEBEEP = 0xFFFFFFFFu;

using BeepInterceptor = std::function<void(UINT nType)>;

// Sounds the beep. The desktop offers one beep sound, so every type sounds alike.
void MessageBeep(UINT nType);

// Installs (or, with an empty function, removes) the interceptor; returns the
// previous one.
BeepInterceptor SetBeepInterceptor(BeepInterceptor fn);
