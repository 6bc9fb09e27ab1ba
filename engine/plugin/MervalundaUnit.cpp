/*
 * Builds engines for a plug-in host or an embedding program. Under one lock, the first call
 * settles the process: it picks the file paths, removes the old log and keeps the processor test's
 * result, which later calls reuse. A call then checks that result and the host's version answer,
 * builds the synthesizer in a unique pointer and hands it out raw on success, or returns null.
 */
#include "engine/plugin/MervalundaUnit.h"

#include "engine/core/PluginPaths.h"
#include "engine/core/XPlugin.h"
#include "engine/plugin/ToolkitServices.h"
#include "engine/plugin/XSynthesizer.h"
#include "platform/os/Cpu.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"

#include <memory>
#include <mutex>

namespace mv {

SplashFactory EmbeddedSplashFactory = &CreateSplash;

namespace {

// Guards the variables below and is held through a whole creation. It is not recursive, so code
// run while an engine is being built must not call SSE3Available or SetProcessorProbe on the same
// thread.
std::mutex createLock;
bool firstCallDone = false;
bool sse3Available = false;
ProcessorProbe processorProbe = &ProbeProcessor;

const char* const kBreak = "\r\r";

void settleProcess(std::string_view name) {
    firstCallDone = true;
    // The engines of this library show their errors, read their editor settings and make their
    // editor objects through the toolkit.
    InstallToolkitServices();
    // The address of a function in this library leads to the library's own file, not to the host
    // program's.
    const std::string moduleFile = os::modulePath(reinterpret_cast<const void*>(&CreatePluginInstance));
    PluginPaths paths = ChoosePluginPaths(name, moduleFile, os::userDataDir());
    if (os::fileExists(paths.LogFilePath)) os::deleteFile(paths.LogFilePath); // a fresh log per process
    SetCurrentPluginPaths(std::move(paths));
    try {
        // A probe that throws counts as a processor without SSE3.
        sse3Available = processorProbe();
    } catch (...) {
        sse3Available = false;
    }
}

} // namespace

bool ProbeProcessor() {
    return os::cpuHasSse3() && os::cpuHasSsse3();
}

void SetProcessorProbe(ProcessorProbe probe) {
    std::lock_guard<std::mutex> hold(createLock);
    processorProbe = probe != nullptr ? probe : &ProbeProcessor;
}

bool SSE3Available() {
    std::lock_guard<std::mutex> hold(createLock);
    return sse3Available;
}

void* CreatePluginInstance(std::string_view name, vst::HostCallback host, SplashFactory splash,
                           bool embedded) {
    try {
        std::lock_guard<std::mutex> hold(createLock);
        SetInstanceName(name);
        if (!firstCallDone) settleProcess(name);
        const std::string& moduleFile = CurrentPluginPaths().ModuleFileName;
        if (!sse3Available) {
            ShowError(moduleFile + kBreak + kNoSse3Message);
            return nullptr;
        }
        // A host that answers 0 to the version question is refused without a message.
        if (host != nullptr && host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
            return nullptr;

        std::unique_ptr<XSynthesizer> synth;
        try {
            synth = std::make_unique<XSynthesizer>(host);
            synth->setProductString(InstanceName());
            synth->SplashFactoryProc = splash;
            if (embedded) synth->open();
        } catch (const std::exception& error) {
            // The host may show nobody the box (or the standard error): the log keeps the reason.
            AppendToLog(std::string("No engine was created: ") + error.what() + "\r\n");
            ShowError(moduleFile + kBreak + kInitErrorMessage + kBreak + error.what());
            return nullptr; // the half-made engine goes with the unique pointer
        } catch (...) {
            AppendToLog("No engine was created: unknown exception\r\n");
            ShowError(moduleFile + kBreak + kInitErrorMessage + kBreak + "unknown exception");
            return nullptr;
        }
        // After release() nothing here frees the engine any more.
        if (host != nullptr) return synth.release()->getAeffect();
        return synth.release();
    } catch (...) {
        // Catches what the inner handlers do not, such as a throw while the process is settled or
        // a message is shown.
        return nullptr;
    }
}

} // namespace mv
