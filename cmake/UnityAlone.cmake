# Test sources compiled as units of their own when MV_UNITY batches the rest: each defines, in its
# anonymous namespace, a name that another source of its program defines as well (fixtures, constants,
# typing helpers). A new clash shows as a redefinition in a *_unity_N.cpp batch: rename the private
# name, or list the file here.
set(MV_UNITY_ALONE
    tests/engine/auxeditors/ContourEditorTest.cpp
    tests/engine/auxeditors/ContourFilesTest.cpp
    tests/engine/auxeditors/windows/ContourWindowTest.cpp
    tests/engine/core/EngineOperatorsTest.cpp
    tests/engine/plugin/XSynthesizerSurfaceTest.cpp
    tests/engine/dsp/filters/CombTest.cpp
    tests/engine/dsp/tables/DspTablesTest.cpp
    tests/engine/dsp/control/ModMatrixTest.cpp
    tests/engine/dsp/oscillators/OscHyperTest.cpp
    tests/engine/dsp/oscillators/OscModesTest.cpp
    tests/engine/dsp/voice/TransferCurveTest.cpp
    tests/engine/dsp/filters/VoiceFiltersTest.cpp
    tests/engine/dsp/voice/VoiceRenderTest.cpp
    tests/engine/dsp/tables/WaveBuilderTest.cpp
    tests/engine/editor/pages/EditorFxPagesTest.cpp
    tests/engine/editor/hooks/EditorHooksEnvTest.cpp
    tests/engine/editor/pages/EditorModPagesTest.cpp
    tests/engine/editor/hooks/EditorOpenersTest.cpp
    tests/gui/GuiEventsTest.cpp
    tests/gui/ValueEntryTest.cpp
    tests/engine/patchfiles/PatchFileRoundTripTest.cpp
    tests/host/app/ProjectFileTest.cpp
    tests/host/audio/RealTimePathTest.cpp
    tests/host/audio/VstHostTest.cpp
    tests/host/audio/WavRecorderTest.cpp)
