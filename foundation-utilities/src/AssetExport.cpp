/*
 * Exports a composition to a new temporary file and copies an asset's audio tracks into a
 * composition, in both cases turning a callback into something a coroutine can await.
 * exportComposition configures its session, waits for the session's callback and then reads the
 * status, which decides between returning the output URL and raising an Error. insertAudioTracks
 * instead passes a failed load or insert to the caller's handler and returns normally.
 */
#include "nvk/AssetExport.h"

#include "nvk/AsyncFileOperations.h"
#include "nvk/CheckedContinuation.h"
#include "nvk/UTType.h"
#include "nvk/UUID.h"

namespace nvk {

std::string_view toString(AVAssetExportSession::Status status) {
    switch (status) {
    case AVAssetExportSession::Status::unknown: return "unknown";
    case AVAssetExportSession::Status::waiting: return "waiting";
    case AVAssetExportSession::Status::exporting: return "exporting";
    case AVAssetExportSession::Status::completed: return "completed";
    case AVAssetExportSession::Status::failed: return "failed";
    case AVAssetExportSession::Status::cancelled: return "cancelled";
    }
    // Reached by a value that matches no case, such as one cast from an integer.
    return "unknown";
}

// Calls completion before returning, with no tracks and an error. insertAudioTracks then reports
// that error and adds nothing.
void AVAsset::loadTracks(AVMediaType, TracksCompletion completion) const {
    completion({}, std::make_shared<nvk::Error>(std::string(AVAssetExporting::Error::errorDomain) + ".tracks", 1,
                                                "This asset cannot list its tracks"));
}

namespace AVAssetExporting {

std::string Error::errorDescription() const {
    if (const auto* failed = std::get_if<Failed>(&value)) {
        // A session can fail without giving an error, so the pointer is tested before it is read.
        if (!failed->underlying) return "Export failed with unknown error";
        return "Export failed: " + failed->underlying->description();
    }
    if (const auto* state = std::get_if<UnexpectedState>(&value)) {
        return "Export finished in unexpected state: " + std::string(toString(state->status));
    }
    if (std::holds_alternative<CannotCreateSession>(value)) return "Cannot create AVAssetExportSession";
    return "Export cancelled";
}

// Falls back to "mov" when the type is not recognised, has no preferred extension or has an empty
// one, so the result is never empty.
std::string fileExtension(std::string_view fileType) {
    if (const auto type = UTType::make(fileType)) {
        if (auto extension = type->preferredFilenameExtension(); extension && !extension->empty()) return *extension;
    }
    return "mov";
}

// The random UUID gives each export its own file name, so exports running together do not write to
// the same file.
URL temporaryOutputURL(std::string_view fileType, const FileManager& fileManager) {
    return fileManager.temporaryDirectory().appendingPathComponent(UUID().uuidString() + "." + fileExtension(fileType));
}

Async<URL> exportComposition(std::shared_ptr<AVAssetExportSessionFactory> factory,
                             std::shared_ptr<const AVAsset> composition,
                             std::shared_ptr<const AVVideoComposition> videoComposition, std::string presetName,
                             std::string fileType, bool optimizeForNetworkUse, FileManager fileManager) {
    const auto session = factory->makeSession(std::move(composition), presetName);
    if (!session) raise(Error{Error::CannotCreateSession{}});
    const URL output = temporaryOutputURL(fileType, fileManager);
    try {
        co_await removeItemAsync(fileManager, output);
    } catch (const nvk::Error&) {
        // Normally nothing is there yet.
    }
    session->setOutputURL(output);
    session->setOutputFileType(fileType);
    session->setVideoComposition(std::move(videoComposition));
    session->setShouldOptimizeForNetworkUse(optimizeForNetworkUse);
    // A named local keeps the captured session out of a temporary in the co_await expression,
    // where GCC 12 would destroy it twice.
    auto body = [session](CheckedContinuation<void> continuation) {
        // The callback carries no result and only wakes the coroutine; success or failure has to
        // be read from the session afterwards.
        session->exportAsynchronously([continuation] { continuation.resume(); });
    };
    co_await withCheckedContinuation<void>(body, "export(composition:videoComposition:presetName:fileType:optimizeForNetworkUse:)");
    switch (const auto status = session->status()) {
    case AVAssetExportSession::Status::completed: co_return output;
    case AVAssetExportSession::Status::failed: raise(Error{Error::Failed{session->error()}});
    case AVAssetExportSession::Status::cancelled: raise(Error{Error::Cancelled{}});
    // A session still waiting, for example, gives "Export finished in unexpected state: waiting".
    default: raise(Error{Error::UnexpectedState{status}});
    }
}

Async<void> insertAudioTracks(std::shared_ptr<const AVAsset> source, std::shared_ptr<AVMutableComposition> composition,
                              double duration, std::function<void(ErrorPtr)> errorHandler) {
    using Tracks = std::vector<std::shared_ptr<const AVAssetTrack>>;
    // Without a handler the error is dropped, and the caller cannot tell that tracks are missing.
    const auto report = [&](ErrorPtr error) {
        if (errorHandler) errorHandler(std::move(error));
    };
    // A plain pointer: GCC 12 destroys non-trivial captures of a lambda
    // temporary in a co_await expression twice; the frame keeps source.
    const AVAsset* asset = source.get();
    Tracks tracks;
    try {
        tracks = co_await withCheckedThrowingContinuation<Tracks>(
            [asset](CheckedContinuation<Tracks> continuation) {
                asset->loadTracks(AVMediaType::audio, [continuation](Tracks loaded, ErrorPtr error) {
                    // The error decides: tracks that arrive with one are ignored. Either branch
                    // resumes the continuation once.
                    if (error) {
                        continuation.resumeThrowing(std::move(error));
                    } else {
                        continuation.resume(std::move(loaded));
                    }
                });
            },
            "insertAudioTracks(from:into:duration:errorHandler:)");
    } catch (...) {
        report(toError(std::current_exception()));
        co_return;
    }
    for (const auto& track : tracks) {
        // A null track, or one the composition makes no counterpart for, is skipped without a
        // report.
        if (!track) continue;
        const auto added = composition->addMutableTrack(AVMediaType::audio, AVMutableComposition::kInvalidTrackID);
        if (!added) continue;
        try {
            // With a duration of 12.5 the range {0, 12.5} of the source lands at time 0, so every
            // track starts together.
            added->insertTimeRange({0, duration}, *track, 0);
        } catch (...) {
            // The first failed insert ends the loop: if the second of three tracks fails, the
            // first stays inserted and the third is not tried.
            report(toError(std::current_exception()));
            co_return;
        }
    }
}

}  // namespace AVAssetExporting
}  // namespace nvk
