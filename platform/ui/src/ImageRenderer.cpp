#include "nvk/ui/ImageRenderer.h"

#include "nvk/ui/HeadlessHost.h"

namespace nvk::ui {

std::shared_ptr<Bitmap> ImageRenderer::render() const {
    HeadlessHost::Options o;
    o.sizeToFit = !proposedSize;
    if (proposedSize) o.size = *proposedSize;
    o.scale = scale;
    o.colorScheme = colorScheme;
    o.fontFamily = fontFamily;
    o.background.reset();
    HeadlessHost host(content_, o);
    return host.render();
}

}  // namespace nvk::ui
