/*
 * Writes log records and assertion failures to standard error, one newline-terminated record at a
 * time. Both entry points build their text the same way and differ only in the leading word; the
 * user identity and the first of the two attribute sets are left out. Reporting an assertion
 * failure only writes: it returns to the caller and doesn't stop the process.
 */
#include "nvk/StandardErrorLogger.h"

#include "nvk/OSLogger.h"

#include <unistd.h>

namespace nvk {
namespace {

void writeLine(const std::string& text) {
    std::string line = text;
    line += '\n';
    const char* data = line.data();
    std::size_t left = line.size();
    // write() may take only part of the buffer: if 60 of 100 bytes go out, the next round sends
    // the remaining 40.
    while (left > 0) {
        const auto written = ::write(STDERR_FILENO, data, left);
        // On an error the rest of the line is dropped, as there is no other place to report it.
        if (written <= 0) return;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace

LoggerTypeRef StandardErrorLogger::type() { return loggerType<StandardErrorLogger>(); }

std::string StandardErrorLogger::line(std::string_view level, std::string_view category, const std::string& message,
                                      const ErrorPtr& error, const std::optional<LogAttributes>& attributes,
                                      const SourceLocation& sourceLocation) {
    // With the name "installer", an assertion starts "assertion installer: ", followed by the
    // formatted message.
    std::string text(level);
    text += ' ';
    text += category;
    text += ": ";
    text += OSLogger::formattedText(sourceLocation, error, attributes, message);
    return text;
}

void StandardErrorLogger::log(LogLevel level, const std::string& message, const ErrorPtr& error,
                              const std::optional<LogUserIdentity>&, const std::optional<LogAttributes>&,
                              const std::optional<LogAttributes>& attributes, const SourceLocation& sourceLocation) {
    writeLine(line(toString(level), name_, message, error, attributes, sourceLocation));
}

void StandardErrorLogger::reportAssertionFailure(const std::string& message, const ErrorPtr& error,
                                                 const std::optional<LogUserIdentity>&,
                                                 const std::optional<LogAttributes>&,
                                                 const std::optional<LogAttributes>& attributes,
                                                 const SourceLocation& sourceLocation) {
    writeLine(line("assertion", name_, message, error, attributes, sourceLocation));
}

}  // namespace nvk
