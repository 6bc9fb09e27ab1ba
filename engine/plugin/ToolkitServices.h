#pragma once
// The toolkit's side of the engine's services: error and question boxes, the editor settings, the
// editor object and its parameter registry. The library installs them before it creates its first
// engine; tests that want an engine with the toolkit's editor install them too.
#include "engine/core/EngineServices.h"

#include <atomic>

namespace mv {

class IToolkitEngine;

// The splash window's factory; no splash window exists yet, so it makes none.
void* CreateSplash();

// Makes an engine's editor object over the toolkit's view of the engine. The library installs the
// sound editor's before any engine exists; without one an engine makes the toolkit's plain editor.
using EditorObjectMaker = XInterface* (*)(XSynthCore& synth, IToolkitEngine& link);
extern std::atomic<EditorObjectMaker> SoundEditorMaker;

// The engine's editor object, made at the first open (XSynthesizerEditor.cpp).
void CreateEditorObject(XSynthCore& synth);

// Installs the toolkit's services for the process (the same ones every call); returns the
// services installed before (null for the headless defaults).
IEngineServices* InstallToolkitServices();

} // namespace mv
