#pragma once
// Exporting a media composition into a new file in the temporary
// directory, over a small export-session interface: this desktop has no
// media-composition framework, so whoever renders media supplies the
// sessions (AVAssetExportSessionFactory), and the assets, tracks and
// compositions that insertAudioTracks copies between.
//
// export: makes a session for the composition and preset (none:
// cannotCreateSession, no file touched); removes whatever is at a new
// temporaryOutputURL (failures ignored); sets output URL, file type, video
// composition and network optimisation; starts the export and waits until
// the session's completion runs; then completed gives the URL, failed
// gives failed(session error), cancelled gives cancelled, any other status
// unexpectedState. A failed export leaves any partial file in place. The
// wait does not react to the calling task's cancellation: only the
// session ends it.
//
// insertAudioTracks: loads the source's audio tracks (a failure goes to the
// error handler and ends the call); for each, in order, adds an audio track
// to the composition with the invalid track identifier (0), so that the
// composition picks one (none added: on to the next source track), and
// inserts [0, duration) of the source track at time zero; a failed
// insertion goes to the error handler and the remaining tracks are left
// alone. It never throws; without a handler errors are dropped.
//
// File types are MIME types ("video/mp4"); the extension is the type's
// preferred one in the shared MIME-info database, else "mov". Times are
// seconds.

#include "nvk/Async.h"
#include "nvk/Bundle.h"
#include "nvk/Error.h"
#include "nvk/FileManager.h"
#include "nvk/URL.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nvk {

enum class AVMediaType { video, audio };

// A time range in seconds.
struct CMTimeRange {
    double start = 0;
    double duration = 0;
};

// Media values; the renderer that supplies sessions defines them.
class AVAssetTrack {
public:
    virtual ~AVAssetTrack() = default;
};

class AVAsset {
public:
    using TracksCompletion = std::function<void(std::vector<std::shared_ptr<const AVAssetTrack>>, ErrorPtr)>;

    virtual ~AVAsset() = default;
    // Calls completion exactly once, on a thread of the renderer's, with
    // the asset's tracks of that media type (in the asset's order) or an
    // error. An asset that cannot list its tracks reports an error.
    virtual void loadTracks(AVMediaType type, TracksCompletion completion) const;
};

class AVMutableCompositionTrack {
public:
    virtual ~AVMutableCompositionTrack() = default;
    // Inserts the range of the source track at the given time; throws Error.
    virtual void insertTimeRange(CMTimeRange range, const AVAssetTrack& track, double at) = 0;
};

class AVMutableComposition : public AVAsset {
public:
    // 0: the composition picks the identifier.
    static constexpr std::int32_t kInvalidTrackID = 0;
    // None when no track can be added.
    virtual std::shared_ptr<AVMutableCompositionTrack> addMutableTrack(AVMediaType type,
                                                                       std::int32_t preferredTrackID) = 0;
};

class AVVideoComposition {
public:
    virtual ~AVVideoComposition() = default;
};

class AVAssetExportSession {
public:
    enum class Status { unknown = 0, waiting = 1, exporting = 2, completed = 3, failed = 4, cancelled = 5 };

    virtual ~AVAssetExportSession() = default;
    virtual void setOutputURL(const URL& url) = 0;
    virtual void setOutputFileType(const std::string& fileType) = 0;
    virtual void setVideoComposition(std::shared_ptr<const AVVideoComposition> composition) = 0;
    virtual void setShouldOptimizeForNetworkUse(bool optimize) = 0;
    // Calls completion exactly once, on a thread of the session's, when the
    // export has ended.
    virtual void exportAsynchronously(std::function<void()> completion) = 0;
    virtual Status status() const = 0;
    virtual ErrorPtr error() const = 0;
};

std::string_view toString(AVAssetExportSession::Status status);

class AVAssetExportSessionFactory {
public:
    virtual ~AVAssetExportSessionFactory() = default;
    // None when the preset is not usable for the asset.
    virtual std::shared_ptr<AVAssetExportSession> makeSession(std::shared_ptr<const AVAsset> asset,
                                                              const std::string& presetName) = 0;
};

namespace AVAssetExporting {

struct Error {
    struct Failed {
        ErrorPtr underlying;
    };
    struct UnexpectedState {
        AVAssetExportSession::Status status;
    };
    struct CannotCreateSession {};
    struct Cancelled {};
    using Case = std::variant<Failed, UnexpectedState, CannotCreateSession, Cancelled>;

    static constexpr std::string_view errorDomain = "FoundationUtilities.AVAssetExporting.Error";
    Case value;
    std::int64_t errorCode() const { return static_cast<std::int64_t>(value.index()); }
    std::string errorDescription() const;
};

std::string fileExtension(std::string_view fileType);
URL temporaryOutputURL(std::string_view fileType, const FileManager& fileManager = FileManager::defaultManager());

// Throws TypedError<AVAssetExporting::Error>.
Async<URL> exportComposition(std::shared_ptr<AVAssetExportSessionFactory> factory,
                             std::shared_ptr<const AVAsset> composition,
                             std::shared_ptr<const AVVideoComposition> videoComposition, std::string presetName,
                             std::string fileType, bool optimizeForNetworkUse,
                             FileManager fileManager = FileManager::defaultManager());

// Never throws; errorHandler may be empty.
Async<void> insertAudioTracks(std::shared_ptr<const AVAsset> source, std::shared_ptr<AVMutableComposition> composition,
                              double duration, std::function<void(ErrorPtr)> errorHandler = nullptr);

}  // namespace AVAssetExporting

// An animation resource: its file name and the bundle that holds it.
struct LottieAsset {
    std::string fileName;
    std::shared_ptr<const Bundle> bundle;
};

}  // namespace nvk
