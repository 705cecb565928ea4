#pragma once
// Where an item of a window's toolbar goes. The layer draws no toolbar of
// its own; shared code passes placements through to the host.

namespace nvk::ui {

enum class ToolbarItemPlacement {
    automatic,
    principal,
    navigation,
    primaryAction,
    secondaryAction,
    status,
    confirmationAction,
    cancellationAction,
    destructiveAction,
};

}  // namespace nvk::ui
