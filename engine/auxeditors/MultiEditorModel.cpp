/*
 * Decodes parameter messages and stores their values into a part's bound voices, and settles the
 * states, colours, captions and scroll positions of a multi-part editor. A message is checked
 * while it is decoded; ApplyVoiceParameter then derives the field from its id and the voices from
 * its lane. The other functions depend only on their arguments and keep no state.
 */
#include "engine/auxeditors/MultiEditorModel.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "common/RelaxedCells.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/XPatch.h"

namespace mv {

std::optional<ParameterMessage> DecodeParameterMessage(const uint8_t* payload, int32_t length) {
    if (payload == nullptr || length <= 0) return std::nullopt;
    const auto n = size_t(length);
    ParameterMessage m;
    size_t at = 0;
    // A first byte below 0x20 selects the numeric form of two id bytes and a lane; otherwise a
    // zero-terminated name follows. Id bytes 2 and 3 give 2 * 128 + 3 = 259.
    if (payload[0] < 0x20) {
        if (n < 3) return std::nullopt;
        m.Numeric = true;
        m.Id = payload[0] * 128 + (payload[1] & 127);
        m.Lane = payload[2];
        at = 3;
    } else {
        const void* zero = std::memchr(payload, 0, n);
        if (zero == nullptr) return std::nullopt;
        const auto len = size_t(static_cast<const uint8_t*>(zero) - payload);
        m.Name.assign(reinterpret_cast<const char*>(payload), len);
        at = len + 1;
    }
    // One type byte and five value bytes must remain. Both branches leave at no larger than n, so
    // the unsigned difference cannot wrap.
    if (n - at < 6) return std::nullopt;
    m.Type = char(payload[at]);
    uint32_t raw = 0;
    // The lowest seven bits come first, so the loop starts at the last group: groups 1, 1, 0, 0, 0
    // give 129. Five groups make 35 bits, and the top three are shifted out.
    for (int g = 4; g >= 0; --g) raw = (raw << 7) | (payload[at + 1 + size_t(g)] & 127u);
    if (m.Type == 'I') {
        m.Integer = int32_t(raw);
        m.Single = float(m.Integer);
    } else if (m.Type == 'S') {
        m.Single = std::bit_cast<float>(raw);
        if (!std::isfinite(m.Single)) return std::nullopt;
        // Converting a float outside the int32 range is undefined, so larger magnitudes take the
        // nearest end of the range.
        m.Integer = std::fabs(m.Single) < 2.1e9f ? int32_t(std::trunc(m.Single))
                                                 : (m.Single < 0 ? INT32_MIN : INT32_MAX);
    } else {
        return std::nullopt;
    }
    return m;
}

VoiceSpan NumericMessageVoices(const ParameterMessage& m, int32_t lastVoiceIndex) {
    if (!m.Numeric || m.Id < 1 || m.Id > 4 || m.Lane == 0xFF || lastVoiceIndex < 0) return {};
    // Lane 0 addresses every voice up to the last; lane n addresses voice n - 1 alone.
    if (m.Lane == 0) return {0, lastVoiceIndex};
    if (m.Lane - 1 > lastVoiceIndex) return {};
    return {m.Lane - 1, m.Lane - 1};
}

int32_t NextRequestedState(int32_t current, bool sideChain) {
    if (current != 0) return 0;
    return sideChain ? 2 : 1;
}

uint32_t PartStateColor(int32_t requested, int32_t applied, bool sounding, uint32_t sectionColor,
                        uint32_t windowColor) {
    // Tested first, so a pending change shows whatever state is applied. The low byte of these
    // colours is red.
    if (requested != applied) return 0xFFFF; // yellow: waiting for the engine
    if (applied == 1) return 255;            // red
    if (applied == 2) return 0x800080;       // purple
    return sounding ? sectionColor : windowColor;
}

std::string PartCaption(bool performance, bool modified, const std::string& ownName,
                        const std::string& hostName, const std::string& patchFile) {
    std::string name;
    if (performance) name = !ownName.empty() ? ownName : hostName;
    if (name.empty()) {
        const size_t slash = patchFile.find_last_of("/\\");
        std::string file = slash == std::string::npos ? patchFile : patchFile.substr(slash + 1);
        // A performance shows "Lead" for a file "Lead.abc", otherwise the extension stays. A file
        // called "none" in any case counts as no name.
        if (performance) {
            const size_t dot = file.find_last_of('.');
            if (dot != std::string::npos) file.resize(dot);
            const size_t b = file.find_first_not_of(' '), e = file.find_last_not_of(' ');
            file = b == std::string::npos ? std::string() : file.substr(b, e - b + 1);
            std::string lower = file;
            for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            if (lower == "none") file.clear();
        }
        name = file;
    }
    return modified ? "*" + name : name;
}

int32_t RowStartAfterPartButton(int32_t v, int32_t current, bool alternateView) {
    const int32_t b = alternateView ? 1 : 0;
    if (v >= 1 && v <= 8) return current < 19 ? 19 : b;
    // Pressing again switches between two rows: with b = 0, a current row of 31 to 49 goes to 50,
    // and any other goes to 31.
    if (v >= 9 && v <= 16) return current >= b + 31 && current <= 49 ? 50 : b + 31;
    return current;
}

int32_t RowPositionOfStart(int32_t start, int32_t listSize) {
    return start >= 0 && start < listSize ? start : 0;
}

int32_t BankOffset(int32_t q, int32_t columns) {
    const int32_t last = std::max(0, columns - 8);
    // From q = 3 on, the last eight columns are shown. With 20 columns, q = 2 asks for 16 but is
    // held at 12; below eight columns the offset is 0.
    return std::clamp(q < 3 ? 8 * q : columns - 8, 0, last);
}

bool ArpModeCode(int32_t mode) {
    return (mode >= 0 && mode <= 6) || (mode >= 1001 && mode <= 1006);
}

int32_t VoiceParameterOffset(int32_t id) {
    // The offset below steps by 4 bytes per id, which holds only for this layout.
    static_assert(sizeof(XVoice::TrimMod) == 4 * sizeof(int32_t), "four 32-bit lanes");
    if (id < 1 || id > 4) return 0;
    return int32_t(offsetof(XVoice, TrimMod)) + 4 * (id - 1);
}

int32_t ApplyVoiceParameter(XPatch& patch, const ParameterMessage& m) {
    const int32_t offset = VoiceParameterOffset(m.Numeric ? m.Id : 0);
    if (offset == 0) return 0;
    const int32_t last = std::min(LoadRelaxed(patch.LastVoice), kMaxPartVoices - 1);
    const VoiceSpan span = NumericMessageVoices(m, last);
    // The cell receives the raw bit pattern, so an 'S' message stores a float and an 'I' message
    // an integer.
    const uint32_t bits =
        m.Type == 'S' ? std::bit_cast<uint32_t>(m.Single) : std::bit_cast<uint32_t>(m.Integer);
    // Counts stores actually made; slots without a bound voice are passed over.
    int32_t written = 0;
    for (int32_t i = span.First; i <= span.Last; ++i) {
        // The renderer reads the voice meanwhile: one relaxed cell store, as every editor write.
        if (XVoice* voice = LoadRelaxed(patch.BoundVoices[size_t(i)])) {
            StoreCell<uint32_t>(voice, offset, bits);
            ++written;
        }
    }
    return written;
}

} // namespace mv
