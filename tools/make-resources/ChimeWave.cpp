#include "ChimeWave.h"

#include <QtEndian>

#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// One struck bell note: a few partials, each decaying exponentially, with a
// short raised-cosine attack so the onset does not click.
void AddBell(std::vector<double>& samples, double dStartSec, double dFreq, double dGain)
{
    struct SPartial {
        double dRatio, dAmp, dDecaySec;
    };
    // Octave and twelfth for warmth, a slightly inharmonic partial for the
    // bell colour; the higher partials fade first.
    static const SPartial partials[] = {
        {1.0, 1.0, 0.55},
        {2.0, 0.30, 0.30},
        {3.0, 0.10, 0.18},
        {4.07, 0.06, 0.10},
    };
    const double dAttackSec = 0.006;
    const int nStart = static_cast<int>(dStartSec * CChimeWave::kSampleRate);
    for (int n = nStart; n < static_cast<int>(samples.size()); ++n) {
        double t = static_cast<double>(n - nStart) / CChimeWave::kSampleRate;
        double dEnvelope = t < dAttackSec ? 0.5 - 0.5 * std::cos(kPi * t / dAttackSec) : 1.0;
        double dValue = 0.0;
        for (const SPartial& p : partials)
            dValue += p.dAmp * std::exp(-t / p.dDecaySec) * std::sin(2.0 * kPi * dFreq * p.dRatio * t);
        samples[n] += dGain * dEnvelope * dValue;
    }
}

void PutTag(QByteArray& out, const char* pszTag)
{
    out.append(pszTag, 4);
}

void PutLe32(QByteArray& out, quint32 nValue)
{
    char buf[4];
    qToLittleEndian(nValue, buf);
    out.append(buf, 4);
}

void PutLe16(QByteArray& out, quint16 nValue)
{
    char buf[2];
    qToLittleEndian(nValue, buf);
    out.append(buf, 2);
}

} // namespace

QByteArray CChimeWave::Make()
{
    std::vector<double> samples(kSampleCount, 0.0);
    // G5, then the fifth above (D6) 150 ms later, a little softer.
    AddBell(samples, 0.0, 783.99, 1.0);
    AddBell(samples, 0.150, 1174.66, 0.8);

    // Fade the tail to silence over the last 80 ms, then scale the loudest
    // sample to half of full scale: pleasant, and far from clipping.
    const int nFade = kSampleRate * 80 / 1000;
    for (int i = 0; i < nFade; ++i)
        samples[kSampleCount - 1 - i] *= static_cast<double>(i) / nFade;
    double dPeak = 0.0;
    for (double d : samples)
        dPeak = std::max(dPeak, std::fabs(d));
    const double dScale = dPeak > 0.0 ? 0.5 * 32767.0 / dPeak : 0.0;

    const quint32 nDataBytes = kSampleCount * 2;
    QByteArray out;
    out.reserve(44 + static_cast<int>(nDataBytes));
    PutTag(out, "RIFF");
    PutLe32(out, 36 + nDataBytes);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutLe32(out, 16);               // size of the format chunk
    PutLe16(out, 1);                // PCM
    PutLe16(out, 1);                // mono
    PutLe32(out, kSampleRate);
    PutLe32(out, kSampleRate * 2);  // bytes per second
    PutLe16(out, 2);                // bytes per sample frame
    PutLe16(out, 16);               // bits per sample
    PutTag(out, "data");
    PutLe32(out, nDataBytes);
    for (double d : samples)
        PutLe16(out, static_cast<quint16>(static_cast<qint16>(std::lround(d * dScale))));
    return out;
}
