/*
 * Shows a save dialog while a boolean binding is true, then writes the document to the chosen
 * path. Evaluating the view refreshes a session that outlives it, and a change of the binding runs
 * sync, which opens or dismisses the dialog through the presenter. The presenter's answer comes
 * back through the main executor to finish, which writes, reports and resets the binding. The
 * headless presenter holds the request until save or cancel answers it.
 */
#include "nvk/ui/FileExporter.h"

#include "nvk/MainExecutor.h"
#include "nvk/ui/Lifecycle.h"

namespace nvk::ui {

FileExportPresenter::~FileExportPresenter() = default;

void HeadlessFileExportPresenter::present(Request request, Completion completion) {
    request_ = std::move(request);
    completion_ = std::move(completion);
    ++presentations_;
}

bool HeadlessFileExportPresenter::save(const std::string& path) {
    if (!completion_) return false;
    // Emptied before the call, so a second save or cancel returns false and the callback may
    // present again without its new completion being lost.
    auto done = std::exchange(completion_, nullptr);
    done(path);
    return true;
}

bool HeadlessFileExportPresenter::cancel() {
    if (!completion_) return false;
    auto done = std::exchange(completion_, nullptr);
    done(std::nullopt);
    return true;
}

namespace {

// What one exporter keeps between evaluations: whether its dialog shows,
// and the newest values to use when it closes.
struct ExportSession {
    bool presenting = false;
    Binding<bool> isPresented = Binding<bool>::constant(false);
    std::function<FileWrapper(const FileDocumentWriteConfiguration&)> write;
    std::optional<UTType> contentType;
    FileExportCompletion onCompletion;
    std::shared_ptr<FileExportPresenter> presenter;
};

// Clears presenting before the binding, so a sync run by that reset finds nothing to dismiss. A
// cancelled dialog, with no path, skips onCompletion and just resets the binding.
void finish(const std::shared_ptr<ExportSession>& session, std::optional<std::string> path) {
    session->presenting = false;
    if (path && session->write) {
        // Made and written on the main thread, after the dialog closed.
        FileDocumentWriteConfiguration configuration{*session->contentType, std::nullopt};
        // Building the wrapper and writing it share one Result, and the URL is made after the
        // write has returned.
        Result<URL> outcome = Result<URL>::catching([&] {
            session->write(configuration).write(*path);
            return URL::fileURL(*path);
        });
        if (session->onCompletion) session->onCompletion(std::move(outcome));
    }
    session->isPresented.set(false);
}

void sync(const std::shared_ptr<ExportSession>& session, bool wanted, const std::string& defaultFilename) {
    if (wanted && !session->presenting) {
        // With no presenter or no writer there is nothing to show, so the request is withdrawn by
        // resetting the binding.
        if (!session->presenter || !session->write) {
            session->isPresented.set(false);
            return;
        }
        session->presenting = true;
        // The session owns the presenter, which may store this callback. A strong pointer would
        // close a cycle, and a session already gone drops the answer.
        std::weak_ptr<ExportSession> weak = session;
        session->presenter->present({defaultFilename, *session->contentType}, [weak](std::optional<std::string> path) {
            // The dialog may answer from inside its own call stack; the
            // outcome is handled on a turn of its own.
            MainExecutor::shared().enqueue([weak, path = std::move(path)] {
                if (auto s = weak.lock()) finish(s, path);
            });
        });
    } else if (!wanted && session->presenting) {
        // The presenting flag stays set here; finish clears it once the presenter answers.
        session->presenter->dismiss();
    }
}

struct FileExporterView {
    View content;
    Binding<bool> isPresented;
    std::function<FileWrapper(const FileDocumentWriteConfiguration&)> write;
    UTType contentType;
    std::optional<std::string> defaultFilename;
    FileExportCompletion onCompletion;

    View body(ViewContext& ctx) const {
        auto session = ctx.stateObject<ExportSession>([] { return new ExportSession(); });
        session->isPresented = isPresented;
        session->write = write;
        session->contentType = contentType;
        session->onCompletion = onCompletion;
        const auto& presenter = ctx.environment<FileExportPresenterKey>();
        // A dialog on show keeps the presenter that showed it.
        if (!session->presenting) session->presenter = presenter;
        const std::string name = defaultFilename.value_or("");
        return content | onChange<bool>(isPresented.get(),
                                         [session, name](const bool&, const bool& now) { sync(session, now, name); },
                                         true);
    }
};

}  // namespace

View withFileExporter(View content, Binding<bool> isPresented,
                      std::function<FileWrapper(const FileDocumentWriteConfiguration&)> write, UTType contentType,
                      std::optional<std::string> defaultFilename, FileExportCompletion onCompletion) {
    return View(FileExporterView{std::move(content), std::move(isPresented), std::move(write), std::move(contentType),
                                 std::move(defaultFilename), std::move(onCompletion)});
}

}  // namespace nvk::ui
