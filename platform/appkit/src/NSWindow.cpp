/*
 * Holds a window's state and mirrors it to an optional backend, posting notifications through the
 * application as the state changes. Calls from the program update the fields and tell the backend;
 * reports from the backend enter through the backendDidChange methods and update the fields
 * without being sent back. Because the state lives here, a window works before it has a backend,
 * and setBackend replays what was set. Visibility and occlusion are derived from several flags and
 * recomputed after each change to them. Closing ends this cycle: the ordering methods return early
 * once closed_ is set.
 */
#include "nvk/NSWindow.h"

#include "nvk/NSApplication.h"
#include "nvk/NSView.h"
#include "nvk/NSViewController.h"

#include <cmath>

#include "nvk/UserDefaults.h"

namespace nvk {

std::shared_ptr<NSWindow> NSWindow::windowWithContentViewController(const std::shared_ptr<NSViewController>& controller,
                                                                    std::shared_ptr<NSApplication> app) {
    auto window = make(std::move(app));
    if (!controller) return window;
    const auto view = controller->view();
    // The size is read before the controller is attached, because setContentView stretches the
    // view to the window's current frame. A 400 by 300 view gives a 400 by 300 window; an empty
    // one falls back to its intrinsic size, and if that is empty too the window keeps its frame.
    Size size = view->frame().size;
    if (!(size.width > 0 && size.height > 0)) size = view->intrinsicContentSize();
    window->setContentViewController(controller);
    if (size.width > 0 && size.height > 0) window->setFrame({window->frame().origin, size}, false);
    if (!controller->title().empty()) window->setTitle(controller->title());
    return window;
}

std::shared_ptr<NSWindow> NSWindow::make(std::shared_ptr<NSApplication> app) {
    if (!app) app = NSApplication::shared();
    std::shared_ptr<NSWindow> window(new NSWindow(app));
    app->addWindow(window);
    return window;
}

NSWindow::~NSWindow() {
    // Only the backend is closed here. The notifications of close() need shared_from_this, which
    // no longer works in a destructor.
    if (backend_ && !closed_) backend_->close();
}

void NSWindow::post(std::string_view name) {
    // The application is held weakly; once it is gone, notifications are dropped.
    if (auto app = app_.lock()) app->notificationCenter().post(std::string(name), shared_from_this());
}

void NSWindow::setTitle(std::string title) {
    title_ = std::move(title);
    if (backend_) backend_->setTitle(title_);
}

void NSWindow::setTitlebarHidden(bool hidden) {
    titlebarHidden_ = hidden;
    if (backend_) backend_->setTitlebarHidden(hidden);
}

void NSWindow::setResizability(WindowResizability resizability) {
    resizability_ = resizability;
    if (backend_) backend_->setResizability(resizability);
}

void NSWindow::setOrderedIn(bool orderedIn) {
    orderedIn_ = orderedIn;
    updateVisibility();
}

void NSWindow::updateVisibility() {
    // Miniaturizing makes a window invisible but leaves orderedIn_ set, so restoring it makes it
    // visible again without another ordering call.
    const bool now = orderedIn_ && !miniaturized_ && !closed_;
    if (now == visible_) return;
    visible_ = now;
    post(isVisibleDidChangeNotification);
}

void NSWindow::makeKeyAndOrderFront() {
    if (closed_) return;
    setOrderedIn(true);
    if (auto app = app_.lock()) app->moveToFront(this);
    if (backend_) backend_->show(true);
    if (miniaturized_) setMiniaturized(false, true);
    // The key state changes at once instead of waiting for the backend. If the backend reports the
    // same later, backendDidChangeKey sees no change and posts nothing twice.
    backendDidChangeKey(true);
    updateOcclusion();
}

void NSWindow::orderFront() {
    if (closed_) return;
    setOrderedIn(true);
    if (auto app = app_.lock()) app->moveToFront(this);
    if (backend_) backend_->show(false);
    updateOcclusion();
}

void NSWindow::orderOut() {
    if (closed_ || !orderedIn_) return;
    setOrderedIn(false);
    if (backend_) backend_->hide();
    backendDidChangeKey(false);
    updateOcclusion();
}

void NSWindow::miniaturize() {
    if (!closed_) setMiniaturized(true, true);
}

void NSWindow::deminiaturize() {
    if (!closed_) setMiniaturized(false, true);
}

void NSWindow::backendDidChangeMiniaturized(bool miniaturized) {
    // Passing false keeps a change that came from the backend from being sent back to it.
    if (!closed_) setMiniaturized(miniaturized, false);
}

void NSWindow::backendDidChangeMaximized(bool maximized) {
    if (!closed_) maximized_ = maximized;
}

void NSWindow::backendDidChangeOcclusion(bool visibleOnScreen) {
    if (closed_ || visibleOnScreen == visibleOnScreen_) return;
    visibleOnScreen_ = visibleOnScreen;
    updateOcclusion();
}

void NSWindow::setMiniaturized(bool miniaturized, bool tellBackend) {
    if (miniaturized == miniaturized_) return;
    // Stored before the backend is told, so a report made from within that call finds nothing to
    // change and returns.
    miniaturized_ = miniaturized;
    if (tellBackend && backend_) backend_->setMiniaturized(miniaturized);
    post(miniaturized ? didMiniaturizeNotification : didDeminiaturizeNotification);
    updateVisibility();
    updateOcclusion();
}

NSWindowOcclusionState NSWindow::occlusionState() const {
    return {occlusionVisible_ ? NSWindowOcclusionState::visible : 0u};
}

bool NSWindow::computeOcclusionVisible() const {
    // Occlusion needs both halves: this class's own view of visibility and the backend's word that
    // the window can be seen on screen.
    return visible_ && visibleOnScreen_;
}

void NSWindow::updateOcclusion() {
    bool now = computeOcclusionVisible();
    if (now == occlusionVisible_) return;
    occlusionVisible_ = now;
    post(didChangeOcclusionStateNotification);
}

// The order matters. Observers of willClose run while the window still has its content and state;
// orderOut must come before closed_ is set, since it does nothing on a closed window; and the
// sheets end after it, so their completions already meet a closed window. The local reference
// keeps the window alive until the application has removed it.
void NSWindow::close() {
    if (closed_) return;
    auto self = shared_from_this();  // observers of willClose may drop their references
    post(willCloseNotification);
    orderOut();
    closed_ = true;
    endSheetsOnClose();
    // A sheet closed on its own (the window manager's close) ends at its
    // window as a sheet ended otherwise, so whoever waits for it resumes.
    if (auto parent = sheetParent()) parent->endSheet(self, NSModalResponseAbort);
    if (backend_) backend_->close();
    if (auto app = app_.lock()) app->removeWindow(this);
}

// Brings a new backend up to the state gathered so far. The frame is sent only if the program set
// one, which leaves the backend free to choose otherwise, and show receives key_ so that a window
// ordered front without becoming key stays that way.
void NSWindow::setBackend(std::shared_ptr<WindowBackend> backend) {
    backend_ = std::move(backend);
    if (!backend_ || closed_) return;
    backend_->setTitle(title_);
    backend_->setTitlebarHidden(titlebarHidden_);
    backend_->setResizability(resizability_);
    if (frameSet_) backend_->setFrame(frame_);
    if (level_.rawValue != NSWindowLevel::normal) backend_->setLevel(level_.rawValue);
    if (orderedIn_) backend_->show(key_);
    if (miniaturized_) backend_->setMiniaturized(true);
    if (styleMask_ & NSWindowStyleMask::fullScreen) backend_->setFullScreen(true);
    if (toolbar_) backend_->setToolbarShown(true);
}

void NSWindow::setToolbar(std::shared_ptr<NSToolbar> toolbar) {
    if (toolbar == toolbar_) return;
    const bool had = toolbar_ != nullptr;
    toolbar_ = std::move(toolbar);
    // The backend hears only about a toolbar appearing or disappearing. Swapping one toolbar for
    // another just posts the notification.
    if (backend_ && !closed_ && had != (toolbar_ != nullptr)) backend_->setToolbarShown(toolbar_ != nullptr);
    post(toolbarDidChangeNotification);
}

namespace {

constexpr std::size_t kMaxAutosaveNameBytes = 256;
// Larger saved sizes or origins are damaged entries, not windows.
constexpr double kMaxSavedExtent = 100000;

std::string frameKey(const std::string& name) { return "NSWindow Frame " + name; }

struct SavedFrame {
    Size size;
    // Absent in entries that hold a size alone.
    std::optional<Point> origin;
};

// Reads a stored frame without relying on its shape. A bad width or height rejects the whole
// entry, while a bad origin drops only the origin: width 800, height 600 and x 250000 give an 800
// by 600 size with no place.
std::optional<SavedFrame> savedFrame(const std::string& name) {
    auto value = UserDefaults::standard()->object(frameKey(name));
    const auto* dict = value ? value->dictionary() : nullptr;
    if (!dict) return std::nullopt;
    // NaN stands for a missing or non-number entry.
    auto extent = [dict](std::string_view key) {
        const auto* entry = dict->find(key);
        const auto number = entry ? entry->real() : std::optional<double>();
        return number.value_or(std::nan(""));
    };
    const double width = extent("width");
    const double height = extent("height");
    auto usable = [](double v) { return std::isfinite(v) && v > 0 && v <= kMaxSavedExtent; };
    if (!usable(width) || !usable(height)) return std::nullopt;
    SavedFrame saved{{width, height}, std::nullopt};
    const double x = extent("x");
    const double y = extent("y");
    auto place = [](double v) { return std::isfinite(v) && std::abs(v) <= kMaxSavedExtent; };
    if (place(x) && place(y)) saved.origin = Point{x, y};
    return saved;
}

}  // namespace

// Returns false when the name is too long, contains a null byte or belongs to another window of
// the application, which would overwrite the same entry. An empty name turns saving off and skips
// the uniqueness check, so several windows may have none.
bool NSWindow::setFrameAutosaveName(std::string name) {
    if (name == frameAutosaveName_) return true;
    if (name.size() > kMaxAutosaveNameBytes || name.find('\0') != std::string::npos) return false;
    if (!name.empty()) {
        if (auto app = app_.lock()) {
            for (const auto& other : app->windows()) {
                if (other.get() != this && other->frameAutosaveName_ == name) return false;
            }
        }
    }
    frameAutosaveName_ = std::move(name);
    if (frameAutosaveName_.empty()) return true;
    // The place as well as the size: applied on X11, where windows move;
    // on Wayland the compositor places the window and the size alone
    // shows.
    if (auto saved = savedFrame(frameAutosaveName_)) {
        // The new name is already stored, so if this changes the frame, applyFrame saves it under
        // that name.
        setFrame({saved->origin.value_or(frame_.origin), saved->size}, true);
    } else {
        saveFrameSize();
    }
    return true;
}

// Stores the origin along with the size. For the name "Main" the key is "NSWindow Frame Main".
void NSWindow::saveFrameSize() const {
    if (frameAutosaveName_.empty()) return;
    UserDefaults::standard()->set(PropertyList(PropertyList::Dictionary{{"x", PropertyList(frame_.origin.x)},
                                                                          {"y", PropertyList(frame_.origin.y)},
                                                                          {"width", PropertyList(frame_.size.width)},
                                                                          {"height", PropertyList(frame_.size.height)}}),
                                  frameKey(frameAutosaveName_));
}

void NSWindow::backendDidChangeKey(bool isKey) {
    if (isKey == key_) return;
    key_ = isKey;
    if (isKey) {
        if (auto app = app_.lock()) {
            for (auto& other : app->windows()) {
                // The other windows resign before this one announces itself, so observers of
                // didBecomeKey find the old key window already resigned. The nested call passes
                // false and so doesn't loop again.
                if (other.get() != this) other->backendDidChangeKey(false);
            }
        }
    }
    post(isKey ? didBecomeKeyNotification : didResignKeyNotification);
}

void NSWindow::applicationHide() {
    if (!orderedIn_) return;
    // Marks the windows that the application hid, so that unhiding brings back these and not the
    // ones already ordered out. They return through orderFront, without being made key.
    hiddenByApplication_ = true;
    orderOut();
}

void NSWindow::applicationUnhide() {
    if (!hiddenByApplication_) return;
    hiddenByApplication_ = false;
    orderFront();
}

void NSWindow::setLevel(NSWindowLevel level) {
    level_ = level;
    if (backend_) backend_->setLevel(level.rawValue);
}

void NSWindow::setFrame(Rect frame, bool display, bool /*animate*/) {
    if (backend_) backend_->setFrame(frame);
    applyFrame(frame, false);
    // Layout is forced now only when display is asked for; otherwise just the content view's frame
    // follows.
    if (display && contentView_) {
        contentView_->layoutSubtreeIfNeeded();
        contentView_->setNeedsDisplay(true);
    }
}

void NSWindow::backendDidChangeFrame(Rect frame) { applyFrame(frame, true); }

// Both the program's and the backend's frame changes end here. The new frame is stored before the
// content view is resized and before anything is posted, so observers read current values.
void NSWindow::applyFrame(Rect frame, bool fromBackend) {
    Rect old = frame_;
    if (!fromBackend) frameSet_ = true;
    frame_ = frame;
    if (contentView_ && old.size != frame.size) contentView_->setFrame({0, 0, frame.size.width, frame.size.height});
    if (old.origin != frame.origin) {
        // A move alone is saved here; a move with a resize is left to the branch below, so the
        // entry is written once. Going from (0, 0) at 400 by 300 to (10, 0) at 500 by 300 saves
        // once, then posts didResize after didMove.
        if (old.size == frame.size) saveFrameSize();
        post(didMoveNotification);
    }
    if (old.size != frame.size) {
        saveFrameSize();
        post(didResizeNotification);
    }
    auto now = screen();
    if (now != lastScreen_) {
        bool hadScreen = lastScreen_ != nullptr;
        lastScreen_ = now;
        if (hadScreen || now) post(didChangeScreenNotification);
    }
}

// Picks the screen that shows most of the window. With 300 of its 1000 points of width on one
// screen and 700 on the next, at a height of 500, the areas are 150000 and 350000, so the second
// wins. Equal areas keep the earlier screen, and a window that overlaps none, or only touches an
// edge, gives null.
std::shared_ptr<NSScreen> NSWindow::screen() const {
    std::shared_ptr<NSScreen> best;
    double bestArea = 0;
    for (auto& screen : NSScreen::screens()) {
        Rect s = screen->frame();
        double w = std::min(s.maxX(), frame_.maxX()) - std::max(s.minX(), frame_.minX());
        double h = std::min(s.maxY(), frame_.maxY()) - std::max(s.minY(), frame_.minY());
        double area = w > 0 && h > 0 ? w * h : 0;
        if (area > bestArea) best = screen, bestArea = area;
    }
    return best;
}

double NSWindow::backingScaleFactor() const {
    auto s = screen();
    return s ? s->backingScaleFactor() : 1;
}

// Falls back to the main screen when the window lies off every screen. With a visible height of
// 900 and a window height of 600, the spare 300 puts y 200 above the lower edge and leaves 100
// over the window.
void NSWindow::center() {
    auto s = screen();
    if (!s) s = NSScreen::mainScreen();
    if (!s) return;
    Rect v = s->visibleFrame();
    double x = v.minX() + (v.width() - frame_.width()) / 2;
    // A little above the middle: a third of the spare height stays above.
    double y = v.minY() + (v.height() - frame_.height()) * 2 / 3;
    setFrame({std::round(x), std::round(y), frame_.width(), frame_.height()}, true);
}

void NSWindow::setStyleMask(unsigned mask) {
    bool wasFull = styleMask_ & NSWindowStyleMask::fullScreen;
    styleMask_ = mask;
    bool full = mask & NSWindowStyleMask::fullScreen;
    // Of the mask's bits, only a change of full screen reaches the backend.
    if (backend_ && wasFull != full) backend_->setFullScreen(full);
}

NSWindowStandardButton* NSWindow::standardWindowButton(NSWindowButton kind) {
    unsigned needed = kind == NSWindowButton::closeButton         ? NSWindowStyleMask::closable
                      : kind == NSWindowButton::miniaturizeButton ? NSWindowStyleMask::miniaturizable
                                                                  : NSWindowStyleMask::resizable;
    // A button exists only if the window is titled and has the bit for that button. The pointer
    // leads into buttons_, so the window keeps ownership.
    if (!(styleMask_ & NSWindowStyleMask::titled) || !(styleMask_ & needed)) return nullptr;
    return &buttons_[static_cast<int>(kind)];
}

void NSWindow::toggleFullScreen() {
    bool entering = !(styleMask_ & NSWindowStyleMask::fullScreen);
    post(entering ? willEnterFullScreenNotification : willExitFullScreenNotification);
    setStyleMask(entering ? styleMask_ | NSWindowStyleMask::fullScreen : styleMask_ & ~NSWindowStyleMask::fullScreen);
    post(entering ? didEnterFullScreenNotification : didExitFullScreenNotification);
}

// Zooms in one of two ways. A backend that accepts setMaximized does the work; otherwise the
// window fills the screen's visible frame itself and remembers the old frame in zoomedFrom_. That
// field is tested first, so a window enlarged by its frame is also restored by it, even if a
// backend has arrived meanwhile.
void NSWindow::zoom() {
    if (!zoomedFrom_ && backend_ && backend_->setMaximized(!maximized_)) {
        // The window manager's answer arrives as backendDidChangeMaximized.
        maximized_ = !maximized_;
        return;
    }
    if (zoomedFrom_) {
        Rect back = *zoomedFrom_;
        zoomedFrom_.reset();
        setFrame(back, true);
        return;
    }
    auto s = screen();
    if (!s) s = NSScreen::mainScreen();
    if (!s) return;
    // Copied first, since setFrame overwrites frame_.
    Rect before = frame_;
    setFrame(s->visibleFrame(), true);
    zoomedFrom_ = before;
}

NSAppearance NSWindow::effectiveAppearance() const {
    auto app = app_.lock();
    return (app ? app : NSApplication::shared())->effectiveAppearance();
}

void NSWindow::setContentView(std::shared_ptr<NSView> view) {
    if (contentView_ == view) return;
    if (contentView_) contentView_->viewWillMoveToWindow(nullptr);
    contentView_ = std::move(view);
    if (!contentView_) return;
    contentView_->setFrame({0, 0, frame_.width(), frame_.height()});
    // The view keeps this handler, so it captures the window weakly; a strong capture would make
    // window and view own each other. It is installed before the view is told of its window, so a
    // redraw requested there reaches the backend.
    contentView_->setDisplayRequestHandler([weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->backend_) self->backend_->setNeedsDisplay();
    });
    contentView_->viewWillMoveToWindow(shared_from_this());
}

void NSWindow::setContentViewController(std::shared_ptr<NSViewController> controller) {
    contentViewController_ = std::move(controller);
    setContentView(contentViewController_ ? contentViewController_->view() : nullptr);
}

// The current responder is asked first, and its refusal leaves everything as it was. If the new
// one then refuses, the old has already resigned, so the window ends with no first responder. A
// null responder simply clears it.
bool NSWindow::makeFirstResponder(const std::shared_ptr<NSResponder>& responder) {
    auto current = firstResponder_.lock();
    if (current == responder) return true;
    if (current && !current->resignFirstResponder()) return false;
    if (responder && (!responder->acceptsFirstResponder() || !responder->becomeFirstResponder())) {
        firstResponder_.reset();
        return false;
    }
    firstResponder_ = responder;
    return true;
}

void NSWindow::performWindowDrag(const NSEvent&) {
    if (backend_ && !closed_) backend_->beginWindowDrag();
}

// Makes the event the application's current one for the length of the dispatch and clears it on
// both ways out. Local monitors see it first and may swallow it; what they return is dispatched,
// not the incoming event. Key events go straight to the first responder, others to the view under
// the pointer.
void NSWindow::sendEvent(const NSEvent& incoming) {
    auto app = app_.lock();
    if (app) app->setCurrentEvent(incoming);
    auto passed = NSEvent::runLocalMonitors(incoming);
    if (!passed) {
        if (app) app->setCurrentEvent(std::nullopt);
        return;
    }
    const NSEvent& event = *passed;
    switch (event.type()) {
    case NSEventType::keyDown:
    case NSEventType::keyUp:
    case NSEventType::flagsChanged:
        if (auto responder = firstResponder_.lock()) responder->dispatch(event);
        break;
    default:
        if (contentView_) {
            if (auto hit = contentView_->hitTest(event.locationInWindow())) {
                // Focus moves before the click is dispatched. The result is ignored, so the view
                // gets the click even when the focus change is refused.
                if (event.type() == NSEventType::leftMouseDown && hit->acceptsFirstResponder()) makeFirstResponder(hit);
                hit->dispatch(event);
            }
        }
        break;
    }
    if (app) app->setCurrentEvent(std::nullopt);
}

}  // namespace nvk
