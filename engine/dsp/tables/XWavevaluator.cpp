/*
 * Supplies the base evaluator with variables read from two float arrays. UseTimeVariables or
 * UseSpectralVariables sets the arrays, the count and the OnVariable handler together, so one of
 * them has to run before a formula is evaluated, and the arrays must outlive that evaluation. A
 * bracketed name carries an index expression, which a second evaluator works out before one
 * element is read.
 */
#include "engine/dsp/tables/XWavevaluator.h"

#include "common/CommonUnit.h"

namespace mv {

namespace {

// Four characters are the shortest form with an index, such as Y[1]; this also keeps the substr in
// indexOf within the name.
bool bracketed(const std::string& name) {
    return name.size() >= 4 && (name[1] == '[' || name[1] == '{');
}

} // namespace

XWavevaluator::XWavevaluator() : index_(std::make_unique<XEvaluator>()) {}

XWavevaluator::~XWavevaluator() = default;

void XWavevaluator::SetFormula(std::string_view text) {
    const std::size_t hash = text.find('#');
    if (hash == std::string_view::npos) {
        TimeFormula = std::string(text);
        // Cleared so that a spectral formula from an earlier text does not linger.
        SpectralFormula.clear();
    } else {
        TimeFormula = std::string(text.substr(0, hash));
        SpectralFormula = std::string(text.substr(hash + 1));
    }
}

void XWavevaluator::UseTimeVariables(const float* source, const float* working, int count) {
    yArray_ = source;
    zArray_ = working;
    count_ = count;
    OnVariable = [this](XEvaluator&, const std::string& name, bool& isFunction, double& value) {
        timeVariable(name, isFunction, value);
    };
}

void XWavevaluator::UseSpectralVariables(const float* analysed, const float* edited, int harmonics) {
    yArray_ = analysed;
    zArray_ = edited;
    count_ = harmonics;
    OnVariable = [this](XEvaluator&, const std::string& name, bool& isFunction, double& value) {
        spectralVariable(name, isFunction, value);
    };
}

std::int64_t XWavevaluator::indexOf(const std::string& name) {
    const std::string_view expr = std::string_view(name).substr(2, name.size() - 3);
    return TruncToInt(float(index_->Evaluate(expr, I, X, Y, N)));
}

void XWavevaluator::timeVariable(const std::string& name, bool& isFunction, double& value) {
    if (name == "M") {
        value = MValue;
        isFunction = false;
        return;
    }
    if (name == "W") {
        value = WValue;
        isFunction = false;
        return;
    }
    if (!bracketed(name) || (name[0] != 'Y' && name[0] != 'Z')) return;
    const float* data = name[0] == 'Y' ? yArray_ : zArray_;
    std::int64_t k = indexOf(name);
    // With 8 points, index 0 becomes (-1 & 7) + 1 = 8 and index 9 becomes 1.
    if (name[1] == '{') k = ((k - 1) & std::int64_t(count_ - 1)) + 1; // the cycle's size is a power of two
    value = (k >= 1 && k <= count_) ? double(data[k - 1]) : 0.0;
    isFunction = false;
}

void XWavevaluator::spectralVariable(const std::string& name, bool& isFunction, double& value) {
    if (!bracketed(name) || (name[0] != 'Y' && name[0] != 'Z') || count_ < 1) return;
    const float* data = name[0] == 'Y' ? yArray_ : zArray_;
    std::int64_t k = indexOf(name);
    if (name[1] == '{') {
        // The remainder keeps the sign of k - 1, hence the correction: with 5 harmonics, index 0
        // gives -1, then 4, then harmonic 5.
        std::int64_t m = (k - 1) % count_;
        if (m < 0) m += count_;
        k = m + 1;
    }
    // Reads the imaginary part of harmonic k; harmonic 1 is data[3].
    value = (k >= 1 && k <= count_) ? double(data[2 * k + 1]) : 0.0;
    isFunction = false;
}

} // namespace mv
