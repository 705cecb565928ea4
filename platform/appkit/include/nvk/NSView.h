#pragma once
// A view of the AppKit-like tree. A view's frame is a rectangle in its
// superview's coordinate system; its bounds are its own coordinate system.
// Coordinates are unflipped unless a view says otherwise: the origin is the
// bottom-left corner and y grows upward, while a flipped view (isFlipped)
// puts the origin at the top-left with y downward for its subviews and its
// drawing. A window's coordinates are unflipped from the bottom-left of its
// content.
//
// Views draw with Cairo: display(cr, height) draws a tree onto a context
// whose user space is top-left, y downward (the host's), and calls each
// view's drawRect with the current context (NSGraphicsContext) set up in
// the view's bounds coordinates: y upward in an unflipped view, so text
// drawn there must flip itself. Drawing and layout run on the main thread.
//
// Layout: a view needing layout lays out its subviews in layout(): the
// active constraints between a subview and its superview or siblings set
// that subview's frame (see NSLayoutConstraint), missing sizes come from
// the intrinsic content size; subviews that translate their autoresizing
// mask follow the superview's size changes by their mask instead.

#include "nvk/NSAccessibilityElement.h"
#include "nvk/NSColor.h"
#include "nvk/NSResponder.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace nvk {

class NSMenuPresenter;
class NSView;
class NSViewController;
class NSWindow;

// The Cairo context views draw into; set while a tree is displayed.
class NSGraphicsContext {
public:
    static cairo_t* currentContext();
    // Sets the current context for the scope of the guard.
    class Scope {
    public:
        explicit Scope(cairo_t* cr);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        cairo_t* previous_;
    };
};

// What a layer-backed view keeps of its layer.
struct CALayer {
    std::optional<NSColor> backgroundColor;
    double cornerRadius = 0;
    double borderWidth = 0;
    std::optional<NSColor> borderColor;
};

// A cursor by the desktop's cursor name (CSS names, as GTK takes them).
struct NSCursor {
    std::string name = "default";
    static NSCursor arrow() { return {"default"}; }
    static NSCursor pointingHand() { return {"pointer"}; }
    static NSCursor iBeam() { return {"text"}; }
    static NSCursor crosshair() { return {"crosshair"}; }
    static NSCursor resizeLeftRight() { return {"ew-resize"}; }
    static NSCursor resizeUpDown() { return {"ns-resize"}; }
    friend bool operator==(const NSCursor&, const NSCursor&) = default;
};

enum class NSLayoutAttribute { left, right, top, bottom, leading, trailing, width, height, centerX, centerY, notAnAttribute };
enum class NSLayoutConstraintOrientation { horizontal, vertical };
enum class NSUserInterfaceLayoutDirection { leftToRight = 0, rightToLeft = 1 };

using NSLayoutPriority = float;
inline constexpr NSLayoutPriority NSLayoutPriorityRequired = 1000;
inline constexpr NSLayoutPriority NSLayoutPriorityDefaultHigh = 750;
inline constexpr NSLayoutPriority NSLayoutPriorityDefaultLow = 250;
inline constexpr NSLayoutPriority NSLayoutPriorityFittingSizeCompression = 50;

enum class NSLayoutRelation { lessThanOrEqual = -1, equal = 0, greaterThanOrEqual = 1 };

// first.attribute (relation) second.attribute + constant. Edges are read
// in the first item's superview coordinates; leading and trailing follow
// the layout direction of that superview, and vertical values grow
// downward (a larger top is lower), as layout constants do whatever the
// flipping. Constraints are held by the views they name while active.
//
// Solving, per subview and axis: the strongest equalities fix two of
// edge, size and centre; then each inequality not yet met, strongest
// first, moves or resizes the view, whichever breaks only weaker
// equalities or inequalities met before it (else it stays unmet). A
// view's intrinsic size counts as size <= intrinsic at its hugging
// priority and size >= intrinsic at its compression resistance.
class NSLayoutConstraint : public std::enable_shared_from_this<NSLayoutConstraint> {
public:
    static std::shared_ptr<NSLayoutConstraint> make(const std::shared_ptr<NSView>& first, NSLayoutAttribute firstAttribute,
                                                    const std::shared_ptr<NSView>& second,
                                                    NSLayoutAttribute secondAttribute, double constant);
    static std::shared_ptr<NSLayoutConstraint> make(const std::shared_ptr<NSView>& first, NSLayoutAttribute firstAttribute,
                                                    NSLayoutRelation relation, const std::shared_ptr<NSView>& second,
                                                    NSLayoutAttribute secondAttribute, double constant);
    static void activateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
    static void deactivateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);

    std::shared_ptr<NSView> firstItem() const { return first_.lock(); }
    std::shared_ptr<NSView> secondItem() const { return second_.lock(); }
    NSLayoutAttribute firstAttribute() const { return firstAttribute_; }
    NSLayoutAttribute secondAttribute() const { return secondAttribute_; }
    NSLayoutRelation relation() const { return relation_; }
    double constant() const { return constant_; }
    void setConstant(double constant);
    NSLayoutPriority priority() const { return priority_; }
    void setPriority(NSLayoutPriority priority) { priority_ = priority; }
    bool isActive() const { return active_; }
    void setActive(bool active);

private:
    std::weak_ptr<NSView> first_;
    std::weak_ptr<NSView> second_;
    NSLayoutAttribute firstAttribute_ = NSLayoutAttribute::notAnAttribute;
    NSLayoutAttribute secondAttribute_ = NSLayoutAttribute::notAnAttribute;
    NSLayoutRelation relation_ = NSLayoutRelation::equal;
    double constant_ = 0;
    NSLayoutPriority priority_ = NSLayoutPriorityRequired;
    bool active_ = false;
};

// Which of a subview's margins and sizes stretch with its superview.
struct NSAutoresizingMaskOptions {
    static constexpr unsigned none = 0;
    static constexpr unsigned minXMargin = 1;
    static constexpr unsigned widthSizable = 2;
    static constexpr unsigned maxXMargin = 4;
    static constexpr unsigned minYMargin = 8;
    static constexpr unsigned heightSizable = 16;
    static constexpr unsigned maxYMargin = 32;
};

class NSView : public NSResponder {
public:
    static constexpr double noIntrinsicMetric = -1;

    static std::shared_ptr<NSView> make(Rect frame = {});
    explicit NSView(Rect frame = {});
    ~NSView() override;

    // Geometry.
    Rect frame() const { return frame_; }
    void setFrame(Rect frame);
    void setFrameOrigin(Point origin) { setFrame({origin, frame_.size}); }
    void setFrameSize(Size size) { setFrame({frame_.origin, size}); }
    Rect bounds() const { return bounds_; }
    void setBounds(Rect bounds);
    void setBoundsOrigin(Point origin) { setBounds({origin, bounds_.size}); }
    virtual bool isFlipped() const { return false; }

    // Tree.
    std::shared_ptr<NSView> superview() const { return superview_.lock(); }
    const std::vector<std::shared_ptr<NSView>>& subviews() const { return subviews_; }
    void addSubview(const std::shared_ptr<NSView>& view);
    // Adds above (or below) another subview, or at the top (bottom).
    void addSubview(const std::shared_ptr<NSView>& view, bool above, const std::shared_ptr<NSView>& relativeTo);
    void removeFromSuperview();
    bool isDescendantOf(const NSView& view) const;
    std::shared_ptr<NSWindow> window() const { return window_.lock(); }
    // The controller whose view this is, if any.
    std::shared_ptr<NSViewController> viewController() const { return controller_.lock(); }

    // Conversion between this view's bounds coordinates and another view's
    // (the window's base coordinates when view is null). Both views must
    // share a root.
    Point convertPointToView(Point point, const NSView* view) const;
    Point convertPointFromView(Point point, const NSView* view) const;
    Rect convertRectToView(Rect rect, const NSView* view) const;
    Rect convertRectFromView(Rect rect, const NSView* view) const;

    // The deepest visible descendant (or this view) whose frame contains
    // point, given in the superview's coordinates; null when the point
    // misses. Later subviews are on top and win.
    virtual std::shared_ptr<NSView> hitTest(Point point);
    // Whether the press that activates an inactive window also reaches this
    // view; whether the window system delivers that press at all is its own.
    virtual bool acceptsFirstMouse(const NSEvent* /*event*/) const { return false; }
    bool mouseInRect(Point point, Rect rect) const { return rect.contains(point); }

    // Appearance.
    double alphaValue() const { return alpha_; }
    void setAlphaValue(double alpha);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    bool isHiddenOrHasHiddenAncestor() const;
    bool wantsLayer() const { return layer_ != nullptr; }
    void setWantsLayer(bool wants);
    // The layer, none unless the view wants one.
    const std::shared_ptr<CALayer>& layer() const { return layer_; }
    // Whether the layer may flatten the subviews into its own contents;
    // drawing here is always flattened, so this is only kept.
    bool canDrawSubviewsIntoLayer() const { return drawsSubviewsIntoLayer_; }
    void setCanDrawSubviewsIntoLayer(bool can) { drawsSubviewsIntoLayer_ = can; }
    const std::optional<NSAppearance>& appearance() const { return appearance_; }
    void setAppearance(std::optional<NSAppearance> appearance);
    // This view's appearance or its nearest ancestor's; at the root, the
    // appearance its host gives it (setInheritedAppearance), else its
    // window's, else the shared application's.
    NSAppearance effectiveAppearance() const;
    // For the root of a tree hosted inside something that is not a view
    // (a declarative view's colour scheme): the appearance the root takes
    // when it has none of its own.
    void setInheritedAppearance(std::optional<NSAppearance> appearance);
    // Called on every view whose effective appearance changed, after the
    // change, this view first and then its subviews.
    virtual void viewDidChangeEffectiveAppearance() {}
    // Tells this view and the subviews that take their appearance from it
    // that the effective appearance changed from `before` (the window and
    // the application call it on content views).
    void effectiveAppearanceDidChange(const NSAppearance& before);
    // This view's direction or its nearest ancestor's; at the root, the
    // direction its host gives it (setInheritedUserInterfaceLayoutDirection),
    // else the user-interface language's.
    NSUserInterfaceLayoutDirection userInterfaceLayoutDirection() const;
    // For the root of a tree hosted inside something that is not a view (a
    // declarative view's layout direction): the direction the tree takes
    // when none of its views sets one.
    void setInheritedUserInterfaceLayoutDirection(std::optional<NSUserInterfaceLayoutDirection> direction);
    void setUserInterfaceLayoutDirection(NSUserInterfaceLayoutDirection direction) { direction_ = direction; }

    // Drawing. A view that wants to update its layer is asked to do so in
    // place of drawRect.
    virtual void drawRect(Rect dirtyRect);
    virtual bool wantsUpdateLayer() const { return false; }
    virtual void updateLayer() {}
    bool needsDisplay() const { return needsDisplay_; }
    void setNeedsDisplay(bool needs);
    void setNeedsDisplayInRect(Rect rect);
    // Draws this view and its subviews; cr's user space has the top-left
    // of this view's frame at its origin, y downward. Clears needsDisplay.
    void display(cairo_t* cr);
    // Called (once per change burst) when some view of the tree newly needs
    // display; the window's host installs it on the root to schedule a frame.
    void setDisplayRequestHandler(std::function<void()> handler) { displayRequest_ = std::move(handler); }
    // Shows the tree's menus (NSMenu); the host sets one on the root view.
    void setMenuPresenter(std::shared_ptr<NSMenuPresenter> presenter) { menuPresenter_ = std::move(presenter); }
    // This view's presenter, else the nearest ancestor's; null when none.
    std::shared_ptr<NSMenuPresenter> menuPresenter() const;

    // Layout.
    bool needsLayout() const { return needsLayout_; }
    void setNeedsLayout(bool needs);
    bool needsUpdateConstraints() const { return needsUpdateConstraints_; }
    void setNeedsUpdateConstraints(bool needs) { needsUpdateConstraints_ = needs; if (needs) setNeedsLayout(true); }
    // Lays out this view and every descendant that needs it, top down.
    void layoutSubtreeIfNeeded();
    virtual void layout();
    virtual Size intrinsicContentSize() const { return {noIntrinsicMetric, noIntrinsicMetric}; }
    virtual void invalidateIntrinsicContentSize();
    // The smallest size that satisfies the constraints of the subviews
    // pinned inside this view (intrinsic size when it has one).
    Size fittingSize() const;
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool translates) { translatesMask_ = translates; }
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool autoresizes) { autoresizesSubviews_ = autoresizes; }
    // Moves and resizes each subview by its mask after this view's size
    // changed from oldSize.
    virtual void resizeSubviewsWithOldSize(Size oldSize);
    // The end of a live resize (the user dragging the window's edge).
    virtual void viewDidEndLiveResize() {}
    NSLayoutPriority contentHuggingPriority(NSLayoutConstraintOrientation orientation) const;
    void setContentHuggingPriority(NSLayoutPriority priority, NSLayoutConstraintOrientation orientation);
    NSLayoutPriority contentCompressionResistancePriority(NSLayoutConstraintOrientation orientation) const;
    void setContentCompressionResistancePriority(NSLayoutPriority priority, NSLayoutConstraintOrientation orientation);
    // Active constraints naming this view.
    std::vector<std::shared_ptr<NSLayoutConstraint>> constraints() const;

    // Cursors and tool tips.
    virtual void resetCursorRects() {}
    void addCursorRect(Rect rect, NSCursor cursor);
    void discardCursorRects() { cursorRects_.clear(); }
    // The cursor for a point in this view's bounds coordinates, searching
    // the deepest view under it first; none leaves the host's default.
    std::optional<NSCursor> cursorAtPoint(Point point);
    const std::optional<std::string>& toolTip() const { return toolTip_; }
    void setToolTip(std::optional<std::string> toolTip) { toolTip_ = std::move(toolTip); }
    // The tool tip of the deepest view under point (bounds coordinates) that
    // has one; what the host's tooltip query answers.
    std::optional<std::string> toolTipAtPoint(Point point);

    // Accessibility protocol.
    bool isAccessibilityElement() const { return accessibility_.isElement; }
    void setAccessibilityElement(bool isElement) { accessibility_.isElement = isElement; }
    const std::optional<std::string>& accessibilityLabel() const { return accessibility_.label; }
    void setAccessibilityLabel(std::optional<std::string> label) { accessibility_.label = std::move(label); }
    const std::optional<std::string>& accessibilityHelp() const { return accessibility_.help; }
    void setAccessibilityHelp(std::optional<std::string> help) { accessibility_.help = std::move(help); }
    const std::optional<std::string>& accessibilityValue() const { return accessibility_.value; }
    void setAccessibilityValue(std::optional<std::string> value) { accessibility_.value = std::move(value); }
    const std::string& accessibilityRole() const { return accessibility_.role; }
    void setAccessibilityRole(std::string role) { accessibility_.role = std::move(role); }
    const std::optional<std::vector<NSAccessibilityObject>>& accessibilityChildren() const {
        return accessibility_.children;
    }
    void setAccessibilityChildren(std::optional<std::vector<NSAccessibilityObject>> children) {
        accessibility_.children = std::move(children);
    }
    // The set parent, else the superview; none at the root.
    std::optional<NSAccessibilityObject> accessibilityParent() const;
    void setAccessibilityParent(std::optional<NSAccessibilityObject> parent) { accessibility_.parent = std::move(parent); }

    // Responder.
    std::shared_ptr<NSResponder> nextResponder() const override;

    // Window attachment; called by NSWindow for its content view.
    void viewWillMoveToWindow(const std::shared_ptr<NSWindow>& window);
    // Told, in every view of a moving tree, just before the window changes
    // (null when leaving its window); viewDidMoveToWindow follows.
    virtual void willMoveToWindow(const std::shared_ptr<NSWindow>& /*newWindow*/) {}
    virtual void viewDidMoveToWindow() {}
    virtual void viewDidMoveToSuperview() {}

protected:
    std::shared_ptr<NSView> sharedView() { return std::static_pointer_cast<NSView>(shared_from_this()); }

private:
    friend class NSViewController;
    friend class NSLayoutConstraint;
    void setWindowRecursive(const std::weak_ptr<NSWindow>& window);
    void requestDisplay();
    void applyConstraints();
    // Transform from this view's bounds coordinates to its superview's.
    Point toSuperview(Point p) const;
    Point fromSuperview(Point p) const;
    void drawTree(cairo_t* cr);
    void addConstraintRef(const std::shared_ptr<NSLayoutConstraint>& c);
    void removeConstraintRef(const NSLayoutConstraint* c);

    Rect frame_;
    Rect bounds_;
    std::weak_ptr<NSView> superview_;
    std::vector<std::shared_ptr<NSView>> subviews_;
    std::weak_ptr<NSWindow> window_;
    std::weak_ptr<NSViewController> controller_;
    double alpha_ = 1;
    bool hidden_ = false;
    std::shared_ptr<CALayer> layer_;
    bool drawsSubviewsIntoLayer_ = false;
    std::optional<NSAppearance> appearance_;
    std::optional<NSAppearance> inheritedAppearance_;
    std::optional<NSUserInterfaceLayoutDirection> direction_;
    std::optional<NSUserInterfaceLayoutDirection> inheritedDirection_;
    bool needsDisplay_ = true;
    bool needsLayout_ = false;
    bool needsUpdateConstraints_ = false;
    bool translatesMask_ = true;
    unsigned autoresizingMask_ = NSAutoresizingMaskOptions::none;
    bool autoresizesSubviews_ = true;
    NSLayoutPriority huggingH_ = NSLayoutPriorityDefaultLow, huggingV_ = NSLayoutPriorityDefaultLow;
    NSLayoutPriority resistH_ = NSLayoutPriorityDefaultHigh, resistV_ = NSLayoutPriorityDefaultHigh;
    std::vector<std::shared_ptr<NSLayoutConstraint>> constraints_;
    std::vector<std::pair<Rect, NSCursor>> cursorRects_;
    bool cursorRectsValid_ = false;
    std::optional<std::string> toolTip_;
    NSViewAccessibility accessibility_;
    std::function<void()> displayRequest_;
    std::shared_ptr<NSMenuPresenter> menuPresenter_;
    // On the root: a frame was asked for and has not been drawn yet.
    bool displayPending_ = false;
};

}  // namespace nvk
