// SDL connects to the session bus (thread priorities of the audio thread)
// and libdbus keeps buffers for the life of the process: not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
