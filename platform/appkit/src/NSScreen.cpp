/*
 * Answers screen queries from one replaceable source shared by the whole process, asking it anew
 * each time. Without a source the list is empty and the main screen is null; otherwise the first
 * screen listed is the main one.
 */
#include "nvk/NSScreen.h"

namespace nvk {

namespace {
std::shared_ptr<NSScreen::Source>& installedSource() {
    static std::shared_ptr<NSScreen::Source> source;
    return source;
}
}  // namespace

std::shared_ptr<NSScreen> NSScreen::make(Properties properties) {
    return std::make_shared<NSScreen>(std::move(properties));
}

std::vector<std::shared_ptr<NSScreen>> NSScreen::screens() {
    auto& source = installedSource();
    return source ? source->screens() : std::vector<std::shared_ptr<NSScreen>>{};
}

std::shared_ptr<NSScreen> NSScreen::mainScreen() {
    auto all = screens();
    return all.empty() ? nullptr : all.front();
}

void NSScreen::setSource(std::shared_ptr<Source> source) { installedSource() = std::move(source); }
std::shared_ptr<NSScreen::Source> NSScreen::source() { return installedSource(); }

}  // namespace nvk
