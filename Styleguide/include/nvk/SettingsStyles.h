#pragma once
// Settings sections and the styles that give settings screens their look:
// a section with a plain header and a leading-aligned secondary footer;
// a label laid out as a settings row (icon column, title and subtitle); a
// labeled content whose value turns into a spinner while the environment
// says loading; toggles with the settings label, one of them hiding its
// switch behind a spinner while its own flag says loading.

#include <optional>
#include <string>

#include "nvk/ui/Label.h"
#include "nvk/ui/LabeledContent.h"
#include "nvk/ui/Toggle.h"
#include "nvk/ui/View.h"

namespace nvk {

// The rich-text model (its Font clashes with the type scale's): callers of
// the attributed form include "nvk/AttributableText.h".
class AttributableText;

struct SettingsSection {
    std::optional<std::string> title{};
    ui::View footer{};
    ui::View content{};

    static SettingsSection make(std::optional<std::string> title, ui::View content, ui::View footer);
    static SettingsSection make(std::optional<std::string> title, const std::optional<std::string>& footer,
                                ui::View content);
    static SettingsSection makeAttributed(std::optional<std::string> title,
                                          const std::optional<AttributableText>& footer, ui::View content);

    ui::View body() const;
};

class SettingsLabelStyle final : public ui::LabelStyle {
public:
    ui::View makeBody(ui::ViewContext& ctx, const ui::LabelStyleConfiguration& configuration) const override;
};

// Reads the environment's loading flag.
class SettingsLabeledContentStyle final : public ui::LabeledContentStyle {
public:
    ui::View makeBody(ui::ViewContext& ctx, const ui::LabeledContentStyleConfiguration& configuration) const override;
};

class SettingsToggleStyle final : public ui::ToggleStyle {
public:
    ui::View makeBody(ui::ViewContext& ctx, const ui::ToggleStyleConfiguration& configuration) const override;
};

class SettingsLoadableToggleStyle final : public ui::ToggleStyle {
public:
    explicit SettingsLoadableToggleStyle(bool loading) : isLoading(loading) {}
    bool isLoading;
    ui::View makeBody(ui::ViewContext& ctx, const ui::ToggleStyleConfiguration& configuration) const override;
};

}  // namespace nvk
