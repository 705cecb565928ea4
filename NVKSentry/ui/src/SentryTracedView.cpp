/*
 * Ties a transaction to a view's time on screen when the stored tracing configuration asks for it;
 * the appear and disappear hooks share the transaction through one heap cell.
 */
#include "nvk/SentryTracedView.h"

#include "nvk/SentryCrashReporter.h"
#include "nvk/SentrySDK.h"
#include "nvk/ui/Lifecycle.h"

#include <memory>

namespace nvk {

bool isSentryViewTracingEnabled() {
    if (!(sentryTracingConfigurationSetting().value().value.sampleRate > 0)) return false;
    return sentryTracingConfigurationSetting().value().value.enableViewTracing;
}

ui::View sentryTracedView(ui::View content, const std::string& viewName) {
    auto transaction = std::make_shared<sentry::SpanPtr>();
    return std::move(content) | ui::onAppear([transaction, viewName] {
               // A second appearance without a disappearance between keeps the running
               // transaction; the reset on disappearance lets a later appearance start a new one.
               if (!*transaction) *transaction = sentry::SentrySDK::startTransaction(viewName, "ui.view");
           }) |
           ui::onDisappear([transaction] {
               if (*transaction) (*transaction)->finish(sentry::SpanStatus::ok);
               transaction->reset();
           });
}

ui::View tracedIfEnabled(ui::View content, const std::string& viewName) {
    if (!isSentryViewTracingEnabled()) return content;
    return sentryTracedView(std::move(content), viewName);
}

}  // namespace nvk
