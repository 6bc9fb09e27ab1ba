#pragma once
// Formula evaluator of the wave builder: a time formula reshapes every point of a cycle, a
// spectral formula (after "#") every harmonic. Besides I, J, N, X, Y it knows M (wave count),
// W (wave number from 1) and the bracketed names Y[e], Z[e] (bounded) and Y{e}, Z{e} (wrapped).
#include <memory>
#include <string>
#include <string_view>

#include "engine/dsp/tables/XEvaluator.h"

namespace mv {

class XWavevaluator : public XEvaluator {
public:
    XWavevaluator();
    ~XWavevaluator() override;

    // Splits text at its first "#": time formula before, spectral formula after.
    void SetFormula(std::string_view text);
    // Points the handler at the time formula's data: Y = source cycle, Z = working cycle, count points.
    void UseTimeVariables(const float* source, const float* working, int count);
    // Spectral variables: Y = the spectrum as analysed, Z = the spectrum being edited (complex
    // values interleaved), harmonics 1..harmonics.
    void UseSpectralVariables(const float* analysed, const float* edited, int harmonics);

    std::int32_t MValue = 0;
    std::int32_t WValue = 0;
    std::string TimeFormula;
    std::string SpectralFormula;

private:
    void timeVariable(const std::string& name, bool& isFunction, double& value);
    void spectralVariable(const std::string& name, bool& isFunction, double& value);
    // The truncated value of the index expression of a bracketed name.
    std::int64_t indexOf(const std::string& name);

    std::unique_ptr<XEvaluator> index_;
    const float* yArray_ = nullptr;
    const float* zArray_ = nullptr;
    int count_ = 0;
};

} // namespace mv
