/*
 * Loads fixture text for the account model tests and turns the outcome of a piece of decoding into
 * a short string that tests can compare.
 */
#include "AccountModelsTestSupport.h"

#include "nvk/CodingError.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nvk::test_support {

std::string fixture(std::string_view name) {
    const std::string path = std::string(NVK_ACCOUNT_MODELS_FIXTURES) + "/" + std::string(name);
    std::ifstream file(path, std::ios::binary);
    // Throwing names the missing path at once; empty text would surface later as a confusing parse
    // error.
    if (!file) throw std::runtime_error("missing fixture " + path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string failureKind(const std::function<void()>& body) {
    // Exceptions that neither handler matches pass on to the test.
    try {
        body();
    } catch (const DecodingError& error) {
        switch (error.kind()) {
            case DecodingError::Kind::typeMismatch: return "typeMismatch";
            case DecodingError::Kind::valueNotFound: return "valueNotFound";
            case DecodingError::Kind::keyNotFound: return "keyNotFound";
            case DecodingError::Kind::dataCorrupted: return "dataCorrupted";
        }
    } catch (const Error& error) {
        return error.description();
    }
    return "none";
}

}  // namespace nvk::test_support
