// Frame cost of 200 buttons in every style of the design system, and what
// one hover change costs: one button's re-evaluation and redraw.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "nvk/CapsuleButtonStyle.h"
#include "nvk/HighlightButtonStyles.h"
#include "nvk/MacToolbarButtonStyle.h"
#include "nvk/RoundedRectangleButtonStyle.h"
#include "nvk/ScrollToEdgeButton.h"
#include "nvk/SheetButtonStyle.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

using namespace nvk;
using namespace nvk::ui;

namespace {

std::vector<std::shared_ptr<const ButtonStyle>> everyStyle() {
    return {std::make_shared<CapsuleButtonStyle>(CapsuleButtonStyle::filled()),
            std::make_shared<CapsuleButtonStyle>(CapsuleButtonStyle::outlined()),
            std::make_shared<SheetButtonStyle>(SheetButtonRole::primary, false, SheetButtonSize::compact(), std::nullopt, false),
            std::make_shared<SheetButtonStyle>(SheetButtonRole::outline, false, SheetButtonSize::compact(), std::nullopt, true),
            std::make_shared<RoundedRectangleButtonStyle>(RoundedRectangleButtonStyle::primary()),
            std::make_shared<NorvIKLinkButtonStyle>(),
            std::make_shared<ScaleButtonStyle>(),
            std::make_shared<HighlightButtonStyle>(HighlightButtonStyle::standard(false)),
            std::make_shared<NonAnimatedHighlightButtonStyle>(),
            std::make_shared<PlainHighlightOnHoverButtonStyle>(),
            std::make_shared<MacToolbarButtonStyle>(true, true),
            std::make_shared<ScaleAndHighlightButtonStyle>(ScaleAndHighlightButtonStyle::cardCapsule()),
            std::make_shared<ScrollToEdgeButtonStyle>(true)};
}

// 200 buttons in 20 rows, the styles in turn (or only the one given).
View buttonGrid(int only = -1) {
    auto styles = everyStyle();
    if (only >= 0) styles = {styles[static_cast<std::size_t>(only)]};
    std::vector<View> rows;
    for (int r = 0, made = 0; r < 20; ++r) {
        std::vector<View> row;
        for (int c = 0; c < 10; ++c, ++made)
            row.push_back(Button(Text("B" + std::to_string(made)), [] {}) |
                          buttonStyle(styles[static_cast<std::size_t>(made) % styles.size()]) | frame(56, 26) |
                          accessibilityIdentifier("b" + std::to_string(made)));
        rows.push_back(HStack({.spacing = 4}, std::move(row)));
    }
    return VStack({.spacing = 4}, std::move(rows));
}

std::unique_ptr<HeadlessHost> buttonsHost(int only = -1, bool tiles = false) {
    HeadlessHost::Options o;
    o.size = {620, 640};
    o.scale = 2;
    o.tiles = tiles;
    auto host = std::make_unique<HeadlessHost>(buttonGrid(only), o);
    host->render();
    return host;
}

// A whole frame: every pixel drawn again at scale 2.
void BM_TwoHundredButtonsFrame(benchmark::State& state) {
    auto host = buttonsHost(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(host->renderAll());
}
// -1: every style in turn; 0 to 12: one style alone.
BENCHMARK(BM_TwoHundredButtonsFrame)->DenseRange(-1, 12)->ArgName("style")->Unit(benchmark::kMillisecond);

// The same frame composited from cached tiles, as the window draws it.
void BM_TwoHundredButtonsFrameTiled(benchmark::State& state) {
    auto host = buttonsHost(-1, true);
    host->renderAll();
    for (auto _ : state) benchmark::DoNotOptimize(host->renderAll());
}
BENCHMARK(BM_TwoHundredButtonsFrameTiled)->Unit(benchmark::kMillisecond);

// The pointer moves between two buttons: each step re-evaluates the two
// buttons whose hover changed and redraws their damage.
void BM_HoverChange(benchmark::State& state) {
    auto host = buttonsHost();
    const Point a = host->frame("b0").center(), b = host->frame("b1").center();
    bool onA = false;
    const auto start = host->graph().bodyEvaluationCount();
    for (auto _ : state) {
        host->pointerMoved((onA = !onA) ? a : b);
        benchmark::DoNotOptimize(host->render());
    }
    state.counters["bodies/step"] =
        benchmark::Counter(static_cast<double>(host->graph().bodyEvaluationCount() - start), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HoverChange)->Unit(benchmark::kMicrosecond);

}  // namespace
