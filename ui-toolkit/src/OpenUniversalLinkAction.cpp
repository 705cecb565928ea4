/*
 * Refuses universal links: after hopping to the main executor, the action throws
 * universalLinksNotSupported.
 */
#include "nvk/OpenUniversalLinkAction.h"

#include "nvk/Error.h"
#include "nvk/MainExecutor.h"

namespace nvk {

Async<void> OpenUniversalLinkAction::operator()(std::string) const {
    co_await MainExecutor::shared().hop();
    throw TypedError<Error>(Error{Error::Case::universalLinksNotSupported});
}

}  // namespace nvk
