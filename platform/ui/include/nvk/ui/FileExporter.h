#pragma once
// Documents written out through the desktop's save dialog.
//
// A file document type D has
//   static std::vector<UTType> readableContentTypes();
//   static D read(const FileDocumentReadConfiguration&);   (opening; may throw)
//   FileWrapper fileWrapper(const FileDocumentWriteConfiguration&) const;  (may throw)
//
// fileExporter(isPresented, document, contentType, defaultFilename,
// onCompletion): while isPresented is true the save dialog shows, with
// defaultFilename proposed and the content type as its filter. When the
// user saves, the document's file wrapper is written to the chosen path
// and onCompletion gets the URL, or the error of making or writing it;
// cancelling reports nothing. Either way isPresented is set false. Setting
// isPresented false while the dialog shows closes it as cancelled. Without
// a document (or a presenter) nothing shows and isPresented goes back to
// false.
//
// The dialog comes from the environment (FileExportPresenterKey): the GTK
// host's GtkFileChooserNative (portal-aware), or HeadlessFileExportPresenter
// in tests. Main thread only.

#include "nvk/FileWrapper.h"
#include "nvk/Result.h"
#include "nvk/URL.h"
#include "nvk/UTType.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nvk::ui {

struct FileDocumentReadConfiguration {
    UTType contentType;
    FileWrapper file;
};

struct FileDocumentWriteConfiguration {
    UTType contentType;
    std::optional<FileWrapper> existingFile;
};

template <class D>
concept FileDocument = requires(const D& d, const FileDocumentReadConfiguration& read,
                                const FileDocumentWriteConfiguration& write) {
    { D::readableContentTypes() } -> std::convertible_to<std::vector<UTType>>;
    { D::read(read) } -> std::same_as<D>;
    { d.fileWrapper(write) } -> std::same_as<FileWrapper>;
};

class FileExportPresenter {
public:
    struct Request {
        std::string defaultFilename;
        UTType contentType;
    };
    // The chosen absolute path, or none when cancelled.
    using Completion = std::function<void(std::optional<std::string> path)>;

    virtual ~FileExportPresenter();
    // Shows the dialog; completion runs once, on the main thread, after it
    // closed (also through dismiss()).
    virtual void present(Request request, Completion completion) = 0;
    // Closes a showing dialog as cancelled.
    virtual void dismiss() = 0;
};

struct FileExportPresenterKey {
    using Value = std::shared_ptr<FileExportPresenter>;
    static Value defaultValue() { return nullptr; }
};

// Keeps the request of the dialog on show for tests to answer.
class HeadlessFileExportPresenter final : public FileExportPresenter {
public:
    void present(Request request, Completion completion) override;
    void dismiss() override { cancel(); }

    bool isPresenting() const { return completion_ != nullptr; }
    const std::optional<Request>& request() const { return request_; }
    int presentationCount() const { return presentations_; }
    // Answers the dialog on show; false when none shows.
    bool save(const std::string& path);
    bool cancel();

private:
    std::optional<Request> request_;
    Completion completion_;
    int presentations_ = 0;
};

using FileExportCompletion = std::function<void(Result<URL>)>;

// The form without the document's type: write makes the file wrapper
// (null without a document).
View withFileExporter(View content, Binding<bool> isPresented,
                      std::function<FileWrapper(const FileDocumentWriteConfiguration&)> write, UTType contentType,
                      std::optional<std::string> defaultFilename, FileExportCompletion onCompletion);

template <FileDocument D>
auto fileExporter(Binding<bool> isPresented, std::optional<D> document, UTType contentType,
                  std::optional<std::string> defaultFilename, FileExportCompletion onCompletion) {
    std::function<FileWrapper(const FileDocumentWriteConfiguration&)> write;
    if (document) write = [doc = std::move(*document)](const FileDocumentWriteConfiguration& c) { return doc.fileWrapper(c); };
    return decorator([=](View c) {
        return withFileExporter(std::move(c), isPresented, write, contentType, defaultFilename, onCompletion);
    });
}

}  // namespace nvk::ui
