#pragma once
// What the system adds to every image download: after a base modifier has
// had its say, the conversation the image belongs to and the preferred
// asset size ride along as URL-protocol properties. Never fails, never
// cancels: a base that answers none leaves the incoming request.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "nvk/ImageProcessing.h"
#include "nvk/ui/Environment.h"

namespace nvk {

enum class TorsgrimAssetPointerPreferredSize { medium };

class TorsgrimRequestModifier final : public ImageRequestModifier {
public:
    static constexpr std::string_view conversationIDPropertyKey = "TorsgrimConversationID";
    static constexpr std::string_view preferredAssetPointerSizePropertyKey = "TorsgrimPreferredAssetPointerSize";

    TorsgrimRequestModifier(std::optional<std::string> conversation,
                            std::optional<TorsgrimAssetPointerPreferredSize> preferredSize,
                            std::shared_ptr<const ImageRequestModifier> base)
        : conversationID(std::move(conversation)),
          preferredAssetPointerSize(preferredSize),
          defaultRequestModifier(std::move(base)) {}

    std::optional<std::string> conversationID;
    std::optional<TorsgrimAssetPointerPreferredSize> preferredAssetPointerSize;
    std::shared_ptr<const ImageRequestModifier> defaultRequestModifier;

    Async<std::optional<ImageDownloadRequest>> modified(ImageDownloadRequest request) const override;
    // The base's callback; none without a base.
    std::function<void(const ImageDownloadRequest&)> onDownloadTaskStarted() const override;

    // defaultRequestModifier, else the pipeline's default options' modifier.
    std::shared_ptr<const ImageRequestModifier> baseRequestModifier() const;
};

// EnvironmentValues.overrideImageRequestModifier: the base modifier of the
// image views below; none by default. Equal when the same object.
struct OverrideImageRequestModifierKey {
    using Value = std::shared_ptr<const ImageRequestModifier>;
    static Value defaultValue() { return nullptr; }
};

}  // namespace nvk
