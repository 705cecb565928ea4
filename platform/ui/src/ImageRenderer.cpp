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
    host.update();
    // Like the platform's renderer: content of no area gives no image.
    if (host.size().width * scale < 1 || host.size().height * scale < 1) return nullptr;
    return host.render();
}

}  // namespace nvk::ui
