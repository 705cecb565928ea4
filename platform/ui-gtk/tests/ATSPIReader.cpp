// Reads another process's accessible tree through AT-SPI and prints the
// role and title of every element, one "role<TAB>title" line each, depth
// first. Waits (up to ten seconds) for the process to show a button.
#include "nvk/ATSPIElement.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string stringAttribute(const nvk::AXUIElement& e, const char* name) {
    std::optional<nvk::CFValue> value;
    if (nvk::AXUIElementCopyAttributeValue(e, name, value) != nvk::kAXErrorSuccess || !value) return {};
    if (const auto* s = std::get_if<std::string>(&*value)) return *s;
    return {};
}

void collect(const nvk::AXUIElement& e, int depth, std::vector<std::string>& lines) {
    if (depth > 64) return;
    lines.push_back(stringAttribute(e, "AXRole") + "\t" + stringAttribute(e, "AXTitle"));
    std::optional<nvk::CFValue> children;
    if (nvk::AXUIElementCopyAttributeValue(e, "AXChildren", children) != nvk::kAXErrorSuccess || !children) return;
    for (const auto& child : std::get<std::vector<nvk::AXUIElement>>(*children)) collect(child, depth + 1, lines);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const pid_t pid = static_cast<pid_t>(std::atoi(argv[1]));
    std::vector<std::string> lines;
    for (int attempt = 0; attempt < 100; ++attempt) {
        lines.clear();
        if (auto app = nvk::AXUIElementCreateApplication(pid)) collect(*app, 0, lines);
        bool hasButton = false;
        for (const auto& l : lines) hasButton = hasButton || l.starts_with("AXButton\t");
        if (hasButton) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (const auto& l : lines) std::printf("%s\n", l.c_str());
    return lines.empty() ? 1 : 0;
}
