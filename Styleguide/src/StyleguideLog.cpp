/*
 * Creates the log on first use and never destroys it, so code running during static destruction
 * can still write to it.
 */
#include "nvk/StyleguideLog.h"

namespace nvk {

const Log& styleguideLog() {
    static const Log* log = new Log("styleguide");
    return *log;
}

}  // namespace nvk
