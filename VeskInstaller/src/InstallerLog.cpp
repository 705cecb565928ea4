#include "nvk/InstallerLog.h"

namespace nvk {

const Log& installerLog() {
    // Never destroyed, so records written during static destruction still work.
    static const Log* log = new Log("installer");
    return *log;
}

}  // namespace nvk
