#include "nvk/NSWindow.h"

#include <algorithm>

namespace nvk {

bool NSWindow::canCarrySheet(const std::shared_ptr<NSWindow>& sheet) const {
    if (!sheet || sheet.get() == this || closed_) return false;
    const bool known = std::any_of(sheets_.begin(), sheets_.end(), [&](const Sheet& s) { return s.window == sheet; });
    if (known || sheet->isSheet()) return false;
    // A window cannot carry, even further up, the window it is a sheet of.
    for (auto up = sheetParent(); up; up = up->sheetParent())
        if (up == sheet) return false;
    return true;
}

void NSWindow::beginSheet(const std::shared_ptr<NSWindow>& sheet, std::function<void(NSModalResponse)> completion) {
    if (!canCarrySheet(sheet)) {
        // Refused, the sheet still ends once, so whoever waits for it resumes.
        if (completion) completion(NSModalResponseAbort);
        return;
    }
    sheets_.push_back({sheet, std::move(completion)});
    if (sheets_.size() == 1) attachFirstSheet();
}

void NSWindow::attachFirstSheet() {
    if (sheets_.empty()) return;
    auto sheet = sheets_.front().window;
    sheet->sheetParent_ = weak_from_this();
    if (sheet->backend_) sheet->backend_->setSheetParent(backend_.get());
    sheet->makeKeyAndOrderFront();
}

void NSWindow::endSheet(const std::shared_ptr<NSWindow>& sheet, NSModalResponse returnCode) {
    auto it = std::find_if(sheets_.begin(), sheets_.end(), [&](const Sheet& s) { return s.window == sheet; });
    if (it == sheets_.end()) return;
    const bool attached = it == sheets_.begin();
    Sheet ended = std::move(*it);
    sheets_.erase(it);
    auto keepAlive = shared_from_this();
    if (attached) {
        ended.window->orderOut();
        ended.window->sheetParent_.reset();
        if (ended.window->backend_) ended.window->backend_->setSheetParent(nullptr);
    }
    if (ended.completion) ended.completion(returnCode);
    // The completion may have begun another sheet, which is then attached.
    if (attached && !sheets_.empty() && !sheets_.front().window->isSheet()) attachFirstSheet();
}

void NSWindow::endSheetsOnClose() {
    // Taken out first: the completions may begin sheets (refused now that
    // the window is closed) or end others, and none must run twice.
    std::vector<Sheet> ending = std::move(sheets_);
    sheets_.clear();
    for (auto& sheet : ending) {
        const bool attached = sheet.window->sheetParent().get() == this;
        if (attached) {
            sheet.window->orderOut();
            sheet.window->sheetParent_.reset();
            if (sheet.window->backend_) sheet.window->backend_->setSheetParent(nullptr);
        }
        if (sheet.completion) sheet.completion(NSModalResponseAbort);
        // A sheet cannot outlive its window; closing it ends its own sheets.
        sheet.window->close();
    }
}

std::shared_ptr<NSWindow> NSWindow::attachedSheet() const {
    if (sheets_.empty() || !sheets_.front().window->isSheet()) return nullptr;
    return sheets_.front().window;
}

std::vector<std::shared_ptr<NSWindow>> NSWindow::sheets() const {
    std::vector<std::shared_ptr<NSWindow>> out;
    for (const auto& s : sheets_) out.push_back(s.window);
    return out;
}

}  // namespace nvk
