/*
 * Keeps two copies of the parameter list: a working one that is appended to, and an immutable one
 * that Snapshot hands out. Entries added since the last Publish stay invisible to snapshots.
 */
#include "engine/gui/ParamRegistry.h"

#include "engine/gui/XParamButton.h"
#include "engine/gui/XParamCombo.h"
#include "engine/gui/XParamSlider.h"

#include <cctype>

namespace mv {

ParamBinding ParamBinding::Of(XParamSlider* slider) {
    ParamBinding b;
    b.Slider = slider;
    b.View = slider;
    return b;
}

ParamBinding ParamBinding::Of(XParamCombo* combo) {
    ParamBinding b;
    b.Combo = combo;
    b.View = combo;
    return b;
}

ParamBinding ParamBinding::Of(XParamButton* button) {
    ParamBinding b;
    b.Button = button;
    b.View = button;
    return b;
}

bool SameParamName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // The casts matter: std::tolower is undefined for negative values, which bytes above 127 are
    // where char is signed.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

ParamRegistry::ParamRegistry() {
    Reset();
}

void ParamRegistry::Add(const std::string& name, const ParamBinding& binding) {
    entries_.push_back({name, binding});
}

void ParamRegistry::Reset() {
    entries_.clear();
    entries_.push_back({kExtended, {}});
    Publish();
}

void ParamRegistry::Publish() {
    // Copied before the lock is taken, so a reader waits only for the pointer swap. The replaced
    // list is let go after the unlock, or lives on in a reader's snapshot.
    auto list = std::make_shared<const ParamList>(entries_);
    std::lock_guard hold(publishLock_);
    published_.swap(list);
}

std::shared_ptr<const ParamList> ParamRegistry::Snapshot() const {
    std::lock_guard hold(publishLock_);
    return published_;
}

int32_t ParamRegistry::IndexOf(const ParamList& list, const std::string& name) {
    for (size_t i = 0; i < list.size(); ++i)
        if (SameParamName(list[i].Name, name)) return int32_t(i);
    return -1;
}

} // namespace mv
