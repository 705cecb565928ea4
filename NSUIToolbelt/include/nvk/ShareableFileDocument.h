#pragma once
// An existing file on disk offered for saving elsewhere through the save
// dialog. A document type derives from ShareableFileDocument<Self> and
// has
//   static UTType contentType();
//   URL fileURL() const;
//   an id() and ==;
// the base gives it what a file document needs: it reads as
// contentType() only, opening one always fails (domain
// "ShareableFileDocument", code -1, no user information), and writing it
// reads the whole file at fileURL() into memory (a read error goes to the
// caller).
//
// platformAgnosticFileExporter(file, onCompletion) shows the save dialog
// while `file` holds a document, proposing the file's own name, and sets
// `file` back to absent when the dialog closes (saved or cancelled).
// onCompletion, when given, gets no error after a save and the error when
// making or writing the copy failed; the chosen place is not passed on.
// Main thread only.

#include "nvk/BindingUtilities.h"
#include "nvk/Error.h"
#include "nvk/FileWrapper.h"
#include "nvk/URL.h"
#include "nvk/UTType.h"
#include "nvk/ui/FileExporter.h"

#include <concepts>
#include <functional>
#include <optional>
#include <vector>

namespace nvk {

inline constexpr const char* kShareableFileDocumentErrorDomain = "ShareableFileDocument";

// The error of opening a shareable document.
Error shareableFileDocumentReadError();
// The file at url as a regular-file wrapper.
FileWrapper shareableFileWrapper(const URL& url);

template <class Derived>
struct ShareableFileDocument {
    static std::vector<UTType> readableContentTypes() { return {Derived::contentType()}; }
    [[noreturn]] static Derived read(const ui::FileDocumentReadConfiguration&) { throw shareableFileDocumentReadError(); }
    FileWrapper fileWrapper(const ui::FileDocumentWriteConfiguration&) const {
        return shareableFileWrapper(static_cast<const Derived&>(*this).fileURL());
    }
};

template <class D>
concept ShareableFileDocumentType =
    std::derived_from<D, ShareableFileDocument<D>> && std::equality_comparable<D> && ui::FileDocument<D> &&
    requires(const D& d) {
        { D::contentType() } -> std::convertible_to<UTType>;
        { d.fileURL() } -> std::convertible_to<URL>;
        d.id();
    };

using FileExporterCompletion = std::function<void(ErrorPtr)>;

template <ShareableFileDocumentType D>
struct PlatformAgnosticFileExporterModifier {
    ui::Binding<std::optional<D>> file;
    FileExporterCompletion onCompletion;

    ui::View body(ui::View content) const {
        std::optional<D> document = file.get();
        std::optional<std::string> name;
        if (document) name = document->fileURL().lastPathComponent();
        ui::FileExportCompletion completion = [report = onCompletion](Result<URL> outcome) {
            if (report) report(outcome.error());
        };
        return std::move(content) | ui::fileExporter<D>(isNotNil(file), std::move(document), D::contentType(),
                                                        std::move(name), std::move(completion));
    }
};

template <ShareableFileDocumentType D>
PlatformAgnosticFileExporterModifier<D> platformAgnosticFileExporter(ui::Binding<std::optional<D>> file,
                                                                     FileExporterCompletion onCompletion = nullptr) {
    return {std::move(file), std::move(onCompletion)};
}

}  // namespace nvk
