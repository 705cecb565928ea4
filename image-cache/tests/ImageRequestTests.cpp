// The request modifier's properties and base, and the aspect-keeping
// downsampling processor's targets and identifiers.

#include <gtest/gtest.h>

#include "TestImages.h"
#include "nvk/AspectRatioRetainingDownsamplingImageProcessor.h"
#include "nvk/BlockingWait.h"
#include "nvk/ImageManager.h"
#include "nvk/TorsgrimRequestModifier.h"

namespace nvk::image_request_tests {

using Processor = AspectRatioRetainingDownsamplingImageProcessor;
using Max = Processor::Max;

// A base modifier with two behaviours: it either marks the request with an X-Base header, which
// shows that it ran and that its result was kept, or answers none.
class Base final : public ImageRequestModifier {
public:
    explicit Base(bool answers) : answers_(answers) {}
    Async<std::optional<ImageDownloadRequest>> modified(ImageDownloadRequest request) const override {
        if (!answers_) co_return std::nullopt;
        request.request.setValue("yes", "X-Base");
        co_return request;
    }
    std::function<void(const ImageDownloadRequest&)> onDownloadTaskStarted() const override {
        // The callback does nothing, but it is not empty, so a test can tell it from the null
        // function returned when there is no base.
        return [](const ImageDownloadRequest&) {};
    }

private:
    bool answers_;
};

ImageDownloadRequest run(const TorsgrimRequestModifier& modifier) {
    // Waits for the coroutine to finish. The request starts with no properties, so those found
    // afterwards were added by the modifier.
    auto result = blockingWait(modifier.modified({URLRequest(*URL::parse("https://example.com/i.png")), {}}));
    EXPECT_TRUE(result) << "always a request";
    return *result;
}

TEST(TorsgrimRequestModifier, SetsThePropertiesThatArePresentAfterTheBase) {
    EXPECT_EQ(TorsgrimRequestModifier::conversationIDPropertyKey, "TorsgrimConversationID");
    EXPECT_EQ(TorsgrimRequestModifier::preferredAssetPointerSizePropertyKey, "TorsgrimPreferredAssetPointerSize");

    // Neither property is given and the base is null, so the request should come back without
    // properties or the header.
    auto plain = run(TorsgrimRequestModifier(std::nullopt, std::nullopt, nullptr));
    EXPECT_TRUE(plain.protocolProperties.empty());
    EXPECT_FALSE(plain.request.value("X-Base"));

    auto conversation = run(TorsgrimRequestModifier("c-1", std::nullopt, nullptr));
    ASSERT_TRUE(conversation.property("TorsgrimConversationID"));
    // The property is held as std::any, and the cast must name the exact type. The conversation is
    // a std::string, while the size is stored as the enum itself.
    EXPECT_EQ(std::any_cast<std::string>(*conversation.property("TorsgrimConversationID")), "c-1");
    EXPECT_FALSE(conversation.property("TorsgrimPreferredAssetPointerSize"));

    auto both = run(TorsgrimRequestModifier("c-2", TorsgrimAssetPointerPreferredSize::medium, std::make_shared<Base>(true)));
    EXPECT_EQ(both.request.value("X-Base"), "yes");
    EXPECT_EQ(std::any_cast<TorsgrimAssetPointerPreferredSize>(*both.property("TorsgrimPreferredAssetPointerSize")),
              TorsgrimAssetPointerPreferredSize::medium);
    EXPECT_EQ(both.request.url.absoluteString(), "https://example.com/i.png");

    // The base answers none, so the incoming request goes on and still gets its property.
    auto declined = run(TorsgrimRequestModifier("c-3", std::nullopt, std::make_shared<Base>(false)));
    EXPECT_EQ(std::any_cast<std::string>(*declined.property("TorsgrimConversationID")), "c-3")
        << "a base that answers none does not cancel";
}

TEST(TorsgrimRequestModifier, WithoutADefaultTheManagersDefaultOptionsGiveTheBase) {
    auto base = std::make_shared<Base>(true);
    // The manager is shared by the whole process, so its options are saved here and put back
    // below; otherwise this base would leak into other tests.
    auto saved = ImageManager::shared().defaultOptions();
    auto options = saved;
    options.requestModifier = base;
    ImageManager::shared().setDefaultOptions(options);
    // Built with a null base, so whatever base it finds has to come from the manager's options.
    TorsgrimRequestModifier modifier("c", std::nullopt, nullptr);
    EXPECT_EQ(modifier.baseRequestModifier(), base);
    EXPECT_TRUE(modifier.onDownloadTaskStarted());
    EXPECT_EQ(run(modifier).request.value("X-Base"), "yes");
    ImageManager::shared().setDefaultOptions(saved);
    // Once the saved options are back, there is no base and therefore no callback. This relies on
    // the manager having no request modifier by default.
    EXPECT_FALSE(TorsgrimRequestModifier("c", std::nullopt, nullptr).onDownloadTaskStarted());
}

TEST(AspectRatioRetainingDownsamplingImageProcessor, TargetsKeepTheAspectRatio) {
    struct Case {
        Max max;
        Size image, target;
    };
    // 100x50 in a 400x400 box grows to 400x200, whereas 300x200 under dimension(512) stays as it
    // is: only the dimension bound refuses to enlarge. The last case has no height, so its ratio
    // counts as 1 and the target is 100x100.
    const Case cases[] = {
        {Max::dimension(512), {2000, 1000}, {1024, 512}},
        {Max::dimension(512), {300, 200}, {300, 200}},
        {Max::dimension(512), {1000, 2000}, {512, 1024}},
        {Max::size({400, 400}), {2000, 1000}, {400, 200}},
        {Max::size({400, 400}), {100, 50}, {400, 200}},
        {Max::size({400, 400}), {1000, 2000}, {200, 400}},
        {Max::height(100), {2000, 1000}, {200, 100}},
        {Max::width(100), {2000, 1000}, {100, 50}},
        {Max::width(100), {2000, 0}, {100, 100}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Processor::targetSize(c.max, c.image), c.target) << c.max.description() << " on " << c.image.width;
}

TEST(AspectRatioRetainingDownsamplingImageProcessor, IdentifiersNameTheBound) {
    // Whole numbers carry ".0" and 0.5 is left alone. The size case has a second pair of
    // parentheses around its two numbers.
    const std::pair<Max, std::string> cases[] = {
        {Max::dimension(512), "dimension(512.0)"},
        {Max::size({300, 200}), "size((300.0, 200.0))"},
        {Max::width(0.5), "width(0.5)"},
        {Max::height(100), "height(100.0)"},
    };
    for (const auto& [max, text] : cases)
        EXPECT_EQ(Processor(max).identifier(),
                  "com.norvik.quorrel.AspectRatioRetainingDownsamplingImageProcessor(max: " + text);
    // Equal bounds must give equal identifiers across separate objects, and the same number under
    // another case must not.
    EXPECT_EQ(Processor(Max::dimension(10)).identifier(), Processor(Max::dimension(10)).identifier());
    EXPECT_NE(Processor(Max::dimension(10)).identifier(), Processor(Max::width(10)).identifier());
}

TEST(AspectRatioRetainingDownsamplingImageProcessor, DecodesThenShrinks) {
    ImageOptions options;
    auto data = std::make_shared<const std::vector<std::uint8_t>>(test::jpegImage(400, 200));
    // 400x200 has a ratio of 2 and a shorter side of 200. The bound cuts that side to 50, and the
    // width follows as 50 * 2 = 100.
    auto image = Processor(Max::dimension(50)).process(data, options);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 100);
    EXPECT_EQ(image->pixelHeight(), 50);
    // Ten zero bytes are no image, so decoding fails and process() returns null before any target
    // is worked out.
    EXPECT_FALSE(Processor(Max::dimension(50)).process(std::make_shared<const std::vector<std::uint8_t>>(10, 0), options));
}

}  // namespace nvk::image_request_tests
