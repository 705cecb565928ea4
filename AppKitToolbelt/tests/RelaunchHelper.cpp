// Test helper: a program that relaunches itself. Started beside a file
// "go" not yet there, it writes "ready", waits for "go" (the test replaces
// the program's file meanwhile) and relaunches; a failed start writes
// "failed.out". Started with "go" there (the relaunched instance), it
// writes the inode of the file it runs to "relaunched.out". Every file is
// in the program's folder and written atomically.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "nvk/NotificationCenter.h"
#include "nvk/ProcessInfo.h"
#include "nvk/WindowUtilities.h"

namespace {

namespace fs = std::filesystem;

void writeAtomically(const fs::path& file, const std::string& text) {
    const fs::path partial = file.string() + ".partial";
    std::ofstream(partial, std::ios::binary) << text;
    fs::rename(partial, file);
}

}  // namespace

int main() {
    const fs::path dir = nvk::ProcessInfo::executablePath().parent_path();
    if (fs::exists(dir / "go")) {
        struct stat running {};
        if (::stat("/proc/self/exe", &running) != 0) return 1;
        writeAtomically(dir / "relaunched.out", std::to_string(running.st_ino));
        return 0;
    }
    writeAtomically(dir / "ready", "");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(dir / "go")) {
        if (std::chrono::steady_clock::now() > deadline) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    nvk::NotificationCenter center;
    auto app = nvk::NSApplication::make(center);
    app->setTerminator([] { std::exit(0); });
    if (auto error = nvk::relaunch(*app)) writeAtomically(dir / "failed.out", error->description());
    return 1;
}
