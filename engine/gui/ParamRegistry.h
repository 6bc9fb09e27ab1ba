#pragma once
// ParamRegistry: the editor's ordered list of registered parameter names, each with the binding
// behind it. An entry's position is its parameter index (VST 2 parameter 129 + index, the embedding
// interface's index). Item 0 is "Extended" without a binding; section headers enter as "*" + name
// without one. Names compare without regard to case and are not made unique: a lookup finds the
// first.
//
// The GUI thread appends while it builds pages; host threads read from a snapshot that Publish()
// hands over after each build pass, never from the list being appended to.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mv {

class IParamView;
class XParamSlider;
class XParamCombo;
class XParamButton;

// The binding behind an entry; every field null for item 0 and sections.
struct ParamBinding {
    XParamSlider* Slider = nullptr;
    XParamCombo* Combo = nullptr;
    XParamButton* Button = nullptr;
    IParamView* View = nullptr; // the binding's view interface (also for sections' folding)

    static ParamBinding Of(XParamSlider* slider);
    static ParamBinding Of(XParamCombo* combo);
    static ParamBinding Of(XParamButton* button);
    bool HasObject() const { return Slider || Combo || Button; }
};

struct ParamEntry {
    std::string Name;
    ParamBinding Binding;
};

using ParamList = std::vector<ParamEntry>;

class ParamRegistry {
public:
    static constexpr const char* kExtended = "Extended";

    ParamRegistry();

    // GUI thread: the list as it is being built.
    void Add(const std::string& name, const ParamBinding& binding = {});
    const ParamList& Entries() const { return entries_; }
    int32_t Count() const { return int32_t(entries_.size()); }
    // Back to item 0 alone (the bindings went with their window); publishes.
    void Reset();
    // Hands the list as it stands to the readers of other threads.
    void Publish();

    // Any thread: the list as last published (never null).
    std::shared_ptr<const ParamList> Snapshot() const;

    // The first entry of the name, case-insensitive; -1 when none.
    static int32_t IndexOf(const ParamList& list, const std::string& name);

private:
    ParamList entries_;
    // A short lock, never taken on the audio path: the library's atomic shared pointer spins on a
    // bit of its own that the thread checker cannot see.
    mutable std::mutex publishLock_;
    std::shared_ptr<const ParamList> published_;
};

// Case-insensitive equality of two names (ASCII letters).
bool SameParamName(const std::string& a, const std::string& b);

} // namespace mv
