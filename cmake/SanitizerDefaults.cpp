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
