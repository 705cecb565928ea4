/*
 * Draws two separate canvas effects: a moving audio waveform and a static arrowhead with an
 * optional thought text. The waveform keeps its state in a model that outlives view rebuilds. New
 * sample windows are fed into the model, a timeline advances it, and the canvas strokes the bars
 * it returns. The arrowhead view maps its target into the canvas, draws the shape in layers there,
 * and then lets a renderer add the text.
 */
#include "nvk/EffectViews.h"

#include <cmath>

#include "nvk/AgentArrowhead.h"
#include "nvk/AgentArrowheadThoughtRenderer.h"
#include "nvk/AudioWaveformModel.h"
#include "nvk/ui/Animation.h"
#include "nvk/ui/Canvas.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Gradient.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/TextLayout.h"
#include "nvk/ui/TimelineView.h"

namespace nvk {

ui::View AudioWaveformView::body(ui::ViewContext& ctx) const {
    // The state object is created once and kept across rebuilds, while the settings are written to
    // it on every body pass, so changed parameters reach the running model.
    auto model = ctx.stateObject<AudioWaveformModel>([] { return std::make_shared<AudioWaveformModel>(); });
    model->velocity = velocity;
    model->lineWidth = strokeStyle.lineWidth;
    model->spacing = spacing;
    model->minHeight = minHeight;

    // The timeline stops when sampling ends or when the build disables animations; the bars can
    // still be drawn from the model's current state.
    const bool paused = ui::animationsDisabledByBuild() || !sampling;
    // The canvas closures may run after this view value is gone, so they hold a copy instead of
    // this.
    auto self = *this;
    auto strip = ui::TimelineView({0, paused}, [model, self](const ui::TimelineContext& t) {
        return ui::Canvas([model, self](ui::GraphicsContext& g, ui::Size size) {
                   for (const auto& bar : model->bars(size, self.normalizeSample)) {
                       ui::Path p;
                       p.moveTo({bar.x, bar.top});
                       p.lineTo({bar.x, bar.top + bar.length});
                       g.stroke(p, bar.present ? self.presentSampleColor : self.missingSampleColor, self.strokeStyle);
                   }
               }) |
               ui::onChange<double>(t.date, [model](const double& previous, const double& date) {
                   if (!ui::animationsDisabledByBuild()) model->frameStep(previous, date);
               });
    });
    const auto black = ui::Color::black;
    // Serves as a mask, where only opacity counts: each end fades over maskWidth, and the black
    // middle takes the remaining width and leaves the bars fully visible.
    auto fade = ui::HStack({.spacing = 0},
                           {ui::View(ui::LinearGradient{ui::Gradient::colors({ui::Color::clear, black}),
                                                        ui::UnitPoint::leading(), ui::UnitPoint::trailing()}) |
                                ui::frame({.width = maskWidth}),
                            ui::View(black),
                            ui::View(ui::LinearGradient{ui::Gradient::colors({black, ui::Color::clear}),
                                                        ui::UnitPoint::leading(), ui::UnitPoint::trailing()}) |
                                ui::frame({.width = maskWidth})});
    // The first window is not ingested: only later ones, each against the one before.
    return std::move(strip) | ui::mask(std::move(fade)) |
           ui::onChange<SampleWindow>(samples, [model](const SampleWindow& previous, const SampleWindow& next) {
               // A null window counts as empty on either side of the change.
               static const std::vector<float> none;
               model->ingest(previous ? *previous : none, next ? *next : none);
           });
}

namespace {

// All outlines are built in the design-size box and moved by the same transform, so the shadow,
// body and rim stay aligned.
void drawArrowhead(ui::GraphicsContext& g, ui::Rect square) {
    const ui::Rect box(0, 0, kAgentArrowheadDesignSide, kAgentArrowheadDesignSide);
    const ui::Affine t = agentArrowheadTransform(true, square);
    const ui::Path outer = agentArrowheadOuter(box).transformed(t);
    // The layer confines the blur to the shadow; the fills that follow stay sharp.
    g.drawLayer([&](ui::GraphicsContext& shadow) {
        shadow.addBlur(3);
        shadow.fill(outer, ui::Color::grayscale(0, 0.25));
    });
    g.fill(outer, ui::Color::grayscale(0));
    // The outer outline minus the inner one: the white rim.
    g.drawLayer([&](ui::GraphicsContext& rim) {
        // Under the even-odd rule a point inside the inner outline lies in both the rectangle and
        // the outline, two crossings, and is cut out. A rim point lies only in the rectangle and
        // is kept. The 1-point margin keeps the rectangle's edge clear of the outer outline.
        ui::Path outside;
        const ui::Rect b = outer.boundingRect();
        outside.addRect(ui::Rect(b.minX() - 1, b.minY() - 1, b.width() + 2, b.height() + 2));
        outside.addPath(agentArrowheadInner(box).transformed(t));
        rim.clip(outside, ui::FillRule::evenOdd);
        rim.fill(outer, ui::Color::grayscale(1));
    });
}

// The text may take three fifths of the canvas width: 300 of 500 points. With s at (100, 50), size
// 20 and offset 4, the text's origin is (124, 74) and the arrowhead's rectangle runs from (98, 48)
// to (122, 72).
void drawThought(ui::GraphicsContext& g, ui::Size canvas, ui::Point s, double arrowheadSize, double offset,
                 const std::string& text) {
    AgentArrowheadThoughtAccessoryRenderer renderer{
        .origin = {s.x + arrowheadSize + offset, s.y + arrowheadSize + offset},
        .text = text,
        .layoutComposer = TextLayoutComposer(text, ui::Font::system(9), canvas.width / 5 * 3),
        .arrowheadRect = ui::Rect(s.x - offset / 2, s.y - offset / 2, arrowheadSize + offset, arrowheadSize + offset),
    };
    renderer.draw(g);
}

}  // namespace

ui::View AgentArrowheadStaticOverlayView::body() const {
    auto self = *this;
    return ui::Canvas([self](ui::GraphicsContext& g, ui::Size size) {
        // Written as negated comparisons so that NaN sizes are rejected along with zero and
        // negative ones.
        if (!(size.width > 0) || !(size.height > 0)) return;
        auto s = agentArrowheadPlacement(self.target, self.nativeSize, size);
        if (!s) return;  // no native space to place the target in
        drawArrowhead(g, ui::Rect(s->x, s->y, self.arrowheadSize, self.arrowheadSize));
        if (self.thoughtText)
            drawThought(g, size, *s, self.arrowheadSize, self.accessoryOffset, *self.thoughtText);
    });
}

}  // namespace nvk
