/*
 * Builds errors and converts any thrown exception into a shareable ErrorPtr that can be kept and
 * rethrown later.
 */
#include "nvk/Error.h"

#include <new>
#include <system_error>

namespace nvk {

namespace {
std::string defaultDescription(const std::string& domain, std::int64_t code) {
    return domain + " error " + std::to_string(code);
}
}  // namespace

// The fallback text reads domain_, not the parameter, which has been moved from by then. This
// relies on domain_ being declared before description_.
Error::Error(std::string domain, std::int64_t code, std::string description,
             ErrorUserInfo userInfo, ErrorPtr underlying)
    : domain_(std::move(domain)),
      code_(code),
      description_(description.empty() ? defaultDescription(domain_, code) : std::move(description)),
      userInfo_(std::move(userInfo)),
      underlying_(std::move(underlying)) {}

Error::~Error() = default;

void Error::raise() const { throw *this; }

ErrorPtr Error::clone() const { return std::make_shared<Error>(*this); }

CancellationError::CancellationError() : Error("Swift.CancellationError", 1, "The operation was cancelled.") {}

ErrorPtr toError(std::exception_ptr thrown) {
    // A null exception_ptr must be caught here, because rethrowing one is undefined.
    if (!thrown) return nullptr;
    try {
        // The handlers run from specific to general: Error, system_error and bad_alloc all derive
        // from std::exception, so an earlier general handler would hide them.
        std::rethrow_exception(thrown);
    } catch (const Error& e) {
        return e.clone();
    } catch (const std::system_error& e) {
        const auto& category = e.code().category();
        if (category == std::generic_category() || category == std::system_category()) {
            return std::make_shared<Error>(std::string(kPOSIXErrorDomain), e.code().value(), e.what());
        }
        // Other categories keep their name in the domain, so an iostream failure becomes
        // "nvk.SystemError.iostream" and its code is not mistaken for an errno value.
        return std::make_shared<Error>(std::string("nvk.SystemError.") + category.name(), e.code().value(), e.what());
    } catch (const std::bad_alloc&) {
        return std::make_shared<Error>("nvk.OutOfMemory", 1, "Out of memory");
    } catch (const std::exception& e) {
        return std::make_shared<Error>("nvk.UnknownError", 1, e.what());
    } catch (...) {
        return std::make_shared<Error>("nvk.UnknownError", 1, "Unknown error");
    }
}

}  // namespace nvk
