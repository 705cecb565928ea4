/*
 * Creates the log on first use and never deletes it, so code running at process exit can still
 * write to it.
 */
#include "LocalizationLog.h"

namespace nvk {

const Log& localizationLog() {
    static const Log* log = new Log("localization");
    return *log;
}

}  // namespace nvk
