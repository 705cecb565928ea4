#pragma once
// The crash observers of the facade: one writes a log entry, one publishes
// a flag. (The analytics observer lives with the application set-up.)

#include "nvk/CrashReporter.h"
#include "nvk/Factory.h"
#include "nvk/AnyPublisher.h"
#include "nvk/Void.h"
#include "nvk/SendableCurrentValueSubject.h"

#include <memory>

namespace nvk {

class LogCrashObserver final : public CrashObserver {
public:
    // Logs "App crashed" (critical, on "crash-report") from the main queue.
    void handleLastCrash(const std::optional<Crash>& crash) override;
};

class CrashSignalObserver final : public CrashObserver {
public:
    void handleLastCrash(const std::optional<Crash>& crash) override;

    const SendableCurrentValueSubject<bool>& crashed() const { return crashed_; }
    // One empty value, then finished, as soon as crashed holds true.
    AnyPublisher<Void, Never> didCrashPublisher() const;

private:
    SendableCurrentValueSubject<bool> crashed_{false};
};

// `Container.crashSignalObserver`: singleton.
Factory<std::shared_ptr<CrashSignalObserver>> crashSignalObserver(const Container& container = Container::shared());

// The log named "crash-report".
const class Log& crashReportLog();

}  // namespace nvk
