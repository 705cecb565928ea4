#pragma once
// A label and a value on one row: the label at the leading edge, the value
// at the trailing edge in the secondary colour, unless the environment's
// labeled-content style builds it otherwise.

#include <concepts>
#include <memory>
#include <string>

#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

struct LabeledContentStyleConfiguration {
    View label;
    View content;
};
// Labeled contents inside a style's body take the default look again.
class LabeledContentStyle {
public:
    virtual ~LabeledContentStyle() = default;
    virtual View makeBody(ViewContext& ctx, const LabeledContentStyleConfiguration& configuration) const = 0;
};
struct LabeledContentStyleKey {
    using Value = std::shared_ptr<const LabeledContentStyle>;
    static Value defaultValue() { return nullptr; }  // label, spacer, secondary content
};
inline auto labeledContentStyle(std::shared_ptr<const LabeledContentStyle> style) {
    return environment<LabeledContentStyleKey>(std::move(style));
}
template <class S>
    requires std::derived_from<S, LabeledContentStyle>
auto labeledContentStyle(S style) {
    return labeledContentStyle(std::shared_ptr<const LabeledContentStyle>(std::make_shared<S>(std::move(style))));
}

View LabeledContent(View label, View content);
View LabeledContent(std::string title, std::string value);

}  // namespace nvk::ui
