// Test helper: the executable of a test application bundle. Writes whether it
// leads its own session, then its arguments (NUL-terminated), to
// "argv.out" beside the bundle's Contents folder, atomically.
#include <unistd.h>

#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    fs::path exe = fs::read_symlink("/proc/self/exe");
    fs::path bundle = exe.parent_path().parent_path().parent_path();
    fs::path partial = bundle / "argv.partial";
    {
        std::ofstream out(partial, std::ios::binary);
        out << (::getsid(0) == ::getpid() ? "session-leader" : "not-session-leader") << '\0';
        for (int i = 1; i < argc; ++i) out << argv[i] << '\0';
    }
    fs::rename(partial, bundle / "argv.out");
    return 0;
}
