// A shared library with an export that is no plug-in entry, for the host's error path.
#if defined(_WIN32)
#define MV_TEST_EXPORT __declspec(dllexport)
#else
#define MV_TEST_EXPORT __attribute__((visibility("default")))
#endif

extern "C" MV_TEST_EXPORT int NotAPluginEntry() {
    return 0;
}
