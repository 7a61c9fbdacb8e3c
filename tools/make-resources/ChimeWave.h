#pragma once
// The arrival chime: a short two-note bell sound as a RIFF/WAVE file
// (PCM, mono, 16,000 samples/s, 16 bits, 27,031 samples).
#include <QByteArray>

class CChimeWave {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kSampleCount = 27031;

    // The whole file, header and samples; the same bytes on every run.
    static QByteArray Make();
};
