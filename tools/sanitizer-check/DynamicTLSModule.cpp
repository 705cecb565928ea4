// A library with a small thread-local variable, loaded at run time: each
// thread that touches it gets a dynamic TLS block from the heap.

thread_local long touched = 0;

extern "C" long* touchThreadLocal() {
    touched = 1;
    return &touched;
}
