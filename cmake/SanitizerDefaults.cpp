// Built into every sanitized test program: settings that must hold however
// the program is started (CTest, by hand, from a script). Options in the
// environment are read after these.

extern "C" {

// Up to GCC 13 the runtime's __tls_get_addr interceptor takes any dynamic
// TLS block that starts 16 bytes past a page boundary for a glibc 2.19 one
// and reads the 16 bytes before it (the allocator's chunk header) as the
// block's range; LeakSanitizer's tracer then scans that made-up range at
// exit and crashes. Libraries loaded at run time (Mesa, GIO modules) own
// such blocks. Without the interceptor the blocks are still found through
// the thread's TLS vector, which is heap memory the scan reaches.
const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

}  // extern "C"

// Shared objects stay loaded until the process exits. LeakSanitizer names
// the module of each frame only while the module is mapped; a library that
// GTK loads and unloads again (the GL driver it probes when a display opens)
// would leave its leaks with "<unknown module>" frames that no suppression
// in cmake/lsan.supp can match, on whichever host that driver leaks. The
// definition here takes the place of libc's for every library of the
// process (the link exports it); a later dlopen of the same object returns
// the handle it already had.
extern "C" __attribute__((visibility("default"))) int dlclose(void*) { return 0; }
