#include "nvk/ui/Image.h"

#include "nvk/ui/DescSupport.h"
#include "nvk/ui/Accessibility.h"

namespace nvk::ui {

namespace {

class ImageDesc final : public ViewDesc {
public:
    ImageDesc(std::shared_ptr<const Bitmap> bitmap, bool resizable) : bitmap_(std::move(bitmap)), resizable_(resizable) {}
    const void* typeKey() const override {
        static const char key = 0;
        return &key;
    }
    bool equalTo(const ViewDesc& o) const override {
        auto& other = static_cast<const ImageDesc&>(o);
        return other.bitmap_ == bitmap_ && other.resizable_ == resizable_;
    }
    Size sizeThatFits(Node&, ProposedViewSize p, LayoutPass&) const override {
        Size natural = bitmap_ ? bitmap_->size() : Size{};
        if (!resizable_) return natural;
        return p.replacingUnspecifiedDimensions(natural);
    }
    void render(const Node& node, RenderContext& ctx) const override {
        if (bitmap_) ctx.list().add(draw::Image{bitmap_, node.frame});
    }
    bool hitsContent(const Node&, Point) const override { return true; }
    std::optional<AccessibilityElement> accessibilityElement(const Node& node) const override {
        AccessibilityElement e;
        e.role = AccessibilityRole::image;
        e.frame = node.frame;
        return e;
    }
    std::shared_ptr<ImageDesc> resizableCopy() const { return std::make_shared<ImageDesc>(bitmap_, true); }

private:
    std::shared_ptr<const Bitmap> bitmap_;
    bool resizable_;
};

}  // namespace

View Image(std::shared_ptr<const Bitmap> bitmap) { return View(std::make_shared<ImageDesc>(std::move(bitmap), false)); }

View makeResizable(View image) {
    if (auto* d = dynamic_cast<const ImageDesc*>(image.desc().get())) return View(d->resizableCopy());
    return image;
}

}  // namespace nvk::ui
