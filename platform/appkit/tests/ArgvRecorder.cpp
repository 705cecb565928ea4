// Test helper: the executable of a test application bundle. Writes whether it
// leads its own session, then its arguments (NUL-terminated), to
// "argv.out" beside the bundle's Contents folder, and its environment
// (NUL-terminated entries) to "env.out" before it, each atomically.
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    fs::path exe = fs::read_symlink("/proc/self/exe");
    fs::path bundle = exe.parent_path().parent_path().parent_path();
    {
        std::ofstream out(bundle / "env.partial", std::ios::binary);
        for (char** entry = environ; *entry; ++entry) out << *entry << '\0';
    }
    fs::rename(bundle / "env.partial", bundle / "env.out");
    fs::path partial = bundle / "argv.partial";
    {
        std::ofstream out(partial, std::ios::binary);
        out << (::getsid(0) == ::getpid() ? "session-leader" : "not-session-leader") << '\0';
        for (int i = 1; i < argc; ++i) out << argv[i] << '\0';
    }
    fs::rename(partial, bundle / "argv.out");
    return 0;
}
