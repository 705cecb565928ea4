/*
 * Turns a fatal signal or an uncaught exception into a text record on a descriptor opened
 * beforehand, so that little is left to do while the process dies. installCrashHandlers opens the
 * file, renders the release and environment lines into shared state, publishes the descriptor and
 * then hooks the signals. Meanwhile recordBreadcrumb renders each breadcrumb into a ring of fixed
 * slots. A handler takes the one-time writing flag, streams header, times, cause, frames and
 * breadcrumbs through a small buffer, syncs the file, and passes the crash on to whatever was
 * installed before.
 */
#include "CrashHandler.h"

#include "nvk/SentryCrashRecord.h"

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <cxxabi.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string_view>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

namespace nvk::sentry::detail {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr std::size_t kHeaderCapacity = 8192;
constexpr std::size_t kAlternateStackSize = 256 * 1024;

// The breadcrumb ring: one pre-rendered record line per slot, each slot a
// sequence lock (odd while written) so that the handler copies only whole
// lines and skips one that is being written.
constexpr std::size_t kBreadcrumbSlots = 100;
constexpr std::size_t kBreadcrumbLineCapacity = 480;

struct BreadcrumbSlot {
    // Zero means never written, odd means a write is in progress, and each finished write adds 2:
    // the first takes it 0, 1, 2 and the next 2, 3, 4.
    std::atomic<std::uint32_t> sequence{0};
    std::uint32_t length = 0;
    char text[kBreadcrumbLineCapacity];
};

// Everything the handlers touch is made before they are armed: they
// allocate nothing and take no lock.
struct HandlerState {
    // -1 means disarmed: both handlers then write nothing and only pass the crash on.
    std::atomic<int> fd{-1};
    char header[kHeaderCapacity];
    std::size_t headerLength = 0;
    timespec installedAt{};
    // Shared by both handlers and never cleared, not even by a later install, so one process
    // writes at most one record.
    std::atomic<bool> writing{false};
    // Indexed like kSignals; restorePrevious relies on the same order.
    struct sigaction previous[kSignalCount];
    bool armed = false;
    void* alternateStack = nullptr;
    // Counts breadcrumbs ever claimed and does not wrap at the ring's size; the slot is this
    // modulo kBreadcrumbSlots.
    std::atomic<std::uint64_t> nextBreadcrumb{0};
    BreadcrumbSlot breadcrumbs[kBreadcrumbSlots];
    std::terminate_handler previousTerminate = nullptr;
};

// The first call allocates and passes the static's initialisation guard, so it must happen outside
// a handler. installCrashHandlers ensures that by calling this before it hooks anything.
HandlerState& state() {
    // Never destroyed: a crash during static destruction still finds it.
    static HandlerState* value = new HandlerState();
    return *value;
}

// A small stack buffer flushed with write(2).
class RecordWriter {
public:
    explicit RecordWriter(int fd) : fd_(fd) {}
    ~RecordWriter() { flush(); }

    void raw(const char* text, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i) put(text[i]);
    }
    void raw(const char* text) { raw(text, std::strlen(text)); }
    // Escapes backslash and newline so that a value stays on its line.
    void escaped(const char* text, std::size_t limit = 4096) {
        // The limit counts characters read, not bytes written: 4096 newlines come out as 8192
        // bytes.
        for (std::size_t i = 0; text[i] != '\0' && i < limit; ++i) {
            if (text[i] == '\\') {
                put('\\');
                put('\\');
            } else if (text[i] == '\n') {
                put('\\');
                put('n');
            } else {
                put(text[i]);
            }
        }
    }
    void decimal(std::int64_t value) {
        char digits[24];
        int count = 0;
        const bool negative = value < 0;
        // Negating in unsigned arithmetic keeps the smallest 64-bit value defined, where negating
        // the signed value would overflow.
        std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        // Digits come out lowest first and are then written backwards: 205 is stored as 5, 0, 2.
        // Looping at least once makes zero print as "0".
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative) put('-');
        while (count > 0) put(digits[--count]);
    }
    void hex(std::uintptr_t value) {
        static constexpr char kDigits[] = "0123456789abcdef";
        char digits[20];
        int count = 0;
        do {
            digits[count++] = kDigits[value & 0xF];
            value >>= 4;
        } while (value != 0);
        raw("0x");
        while (count > 0) put(digits[--count]);
    }
    void flush() {
        std::size_t offset = 0;
        while (offset < used_) {
            // write may take only part of the buffer, so the loop goes on from the offset; an
            // interrupted call is retried. Any other failure drops the rest of the buffer.
            const ssize_t written = ::write(fd_, buffer_ + offset, used_ - offset);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) break;
            offset += static_cast<std::size_t>(written);
        }
        // Emptied even after a failed write, because put stores a character right after flushing
        // and needs the room.
        used_ = 0;
    }

private:
    void put(char c) {
        if (used_ == sizeof(buffer_)) flush();
        buffer_[used_++] = c;
    }

    int fd_;
    char buffer_[1024];
    std::size_t used_ = 0;
};

void writeCommon(RecordWriter& writer) {
    auto& s = state();
    // Already escaped at install time, so it is copied as raw bytes. It holds the record's first
    // line and must precede everything else.
    writer.raw(s.header, s.headerLength);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    writer.raw("timestamp ");
    writer.decimal(now.tv_sec);
    writer.raw(".");
    const long millis = now.tv_nsec / 1000000;
    // Pads the fraction to three digits: 7 ms is written as "007" and 42 ms as "042". Without the
    // zeros, 7 ms would read as seven tenths of a second.
    if (millis < 100) writer.raw("0");
    if (millis < 10) writer.raw("0");
    writer.decimal(millis);
    writer.raw("\n");
    timespec monotonic{};
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    // The nanosecond part may be negative and then corrects the seconds: installed at 10.9 s and
    // crashing at 12.1 s gives 2 * 1000 - 800 = 1200 ms.
    const std::int64_t uptime = (monotonic.tv_sec - s.installedAt.tv_sec) * 1000 +
                                (monotonic.tv_nsec - s.installedAt.tv_nsec) / 1000000;
    writer.raw("uptime_ms ");
    writer.decimal(uptime);
    writer.raw("\n");
}

void writeBreadcrumbs(RecordWriter& writer) {
    auto& s = state();
    const std::uint64_t next = s.nextBreadcrumb.load(std::memory_order_acquire);
    char line[kBreadcrumbLineCapacity];
    for (std::size_t i = 0; i < kBreadcrumbSlots; ++i) {
        // Starts at the slot due to be overwritten next, which gives oldest first. With next at
        // 205 the walk runs from slot 5 (breadcrumb 105) round to slot 4 (breadcrumb 204). With
        // next at 3, slots 3 to 99 are still unwritten and skipped, then 0 to 2 follow.
        auto& slot = s.breadcrumbs[(next + i) % kBreadcrumbSlots];
        const std::uint32_t before = slot.sequence.load(std::memory_order_acquire);
        if (before == 0 || (before & 1) != 0) continue;
        const std::uint32_t length = slot.length;
        // The length may have been read while a writer was changing it, so it is bounded before
        // the copy into line; the sequence is only checked again afterwards.
        if (length > kBreadcrumbLineCapacity) continue;
        std::memcpy(line, slot.text, length);
        std::atomic_thread_fence(std::memory_order_acquire);
        // A changed sequence means a writer touched the slot during the copy, so the line may mix
        // two breadcrumbs and is dropped. The fence above keeps the copy from moving past this
        // check.
        if (slot.sequence.load(std::memory_order_relaxed) != before) continue;
        writer.raw(line, length);
    }
}

void writeFrames(RecordWriter& writer) {
    unw_context_t context;
    unw_cursor_t cursor;
    if (unw_getcontext(&context) != 0 || unw_init_local(&cursor, &context) != 0) return;
    std::size_t count = 0;
    // Stepping before the first read leaves out this function's own frame. unw_step returns zero
    // at the outermost frame and a negative value on error; both end the list, and the frames
    // already written stay.
    while (count < kMaxCrashRecordFrames && unw_step(&cursor) > 0) {
        unw_word_t ip = 0;
        if (unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0 || ip == 0) break;
        writer.raw("frame ");
        writer.hex(static_cast<std::uintptr_t>(ip));
        writer.raw("\n");
        ++count;
    }
}

const char* signalName(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        default: return "SIGNAL";
    }
}

const char* signalDescription(int signal) {
    switch (signal) {
        case SIGSEGV: return "Segmentation fault";
        case SIGBUS: return "Bus error";
        case SIGILL: return "Illegal instruction";
        case SIGFPE: return "Floating-point exception";
        case SIGABRT: return "Abort";
        default: return "Fatal signal";
    }
}

void restorePrevious() {
    auto& s = state();
    for (std::size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &s.previous[i], nullptr);
}

void handleSignal(int signal, siginfo_t* info, void* /*context*/) {
    auto& s = state();
    const int fd = s.fd.load();
    // Only the first fatal event of the process is recorded; a crash in the
    // handler, or a second thread crashing meanwhile, goes straight on.
    if (fd >= 0 && !s.writing.exchange(true)) {
        RecordWriter writer(fd);
        writeCommon(writer);
        writer.raw("mechanism signalhandler\nsignal ");
        writer.decimal(signal);
        writer.raw("\ncode ");
        writer.decimal(info ? info->si_code : 0);
        writer.raw("\n");
        // SIGABRT gets no address line, since si_addr describes a fault and an abort has none.
        if (info && (signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE)) {
            writer.raw("address ");
            writer.hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
            writer.raw("\n");
        }
        writer.raw("type ");
        writer.raw(signalName(signal));
        writer.raw("\nvalue ");
        writer.raw(signalDescription(signal));
        if (info && (signal == SIGSEGV || signal == SIGBUS)) {
            writer.raw(" at ");
            writer.hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
        }
        writer.raw("\n");
        writeFrames(writer);
        writeBreadcrumbs(writer);
        writer.raw("end\n");
        // The buffer must reach the descriptor before fsync; the writer's destructor would flush
        // only after it.
        writer.flush();
        fsync(fd);
    }
    // Hand the signal on: a fault re-executes and meets the previous
    // handler; a sent signal is sent again.
    restorePrevious();
    // A signal with si_code of zero or below was sent by a process, so returning would not bring
    // it back. The signal is blocked while its handler runs, so the raised one stays pending and
    // reaches the restored handler on return.
    if (info == nullptr || info->si_code <= 0 || signal == SIGABRT) raise(signal);
}

void handleTerminate() {
    auto& s = state();
    const int fd = s.fd.load();
    if (fd >= 0 && !s.writing.exchange(true)) {
        RecordWriter writer(fd);
        writeCommon(writer);
        writer.raw("mechanism cpp_exception\n");
        // The mangled name: demangling allocates, so the reader does it.
        if (const std::type_info* type = abi::__cxa_current_exception_type()) {
            writer.raw("type ");
            writer.escaped(type->name());
            writer.raw("\n");
            // Rethrowing is the way to reach the exception object and its what() text. An
            // exception not derived from std::exception leaves the record with a type line but no
            // value.
            try {
                std::rethrow_exception(std::current_exception());
            } catch (const std::exception& exception) {
                writer.raw("value ");
                writer.escaped(exception.what());
                writer.raw("\n");
            } catch (...) {
            }
        } else {
            writer.raw("type std::terminate\nvalue terminate called without an active exception\n");
        }
        writeFrames(writer);
        writeBreadcrumbs(writer);
        writer.raw("end\n");
        writer.flush();
        fsync(fd);
    }
    // Must come before the abort below, so that its SIGABRT goes to the earlier handler and not to
    // handleSignal.
    restorePrevious();
    if (s.previousTerminate) s.previousTerminate();
    std::abort();
}

void appendHeader(HandlerState& s, const char* text) {
    for (const char* p = text; *p != '\0' && s.headerLength + 1 < kHeaderCapacity; ++p) {
        s.header[s.headerLength++] = *p;
    }
}

void appendEscapedHeader(HandlerState& s, const std::string& text) {
    for (char c : text) {
        // Stops while a two-byte escape still fits, so a long text is never cut between the
        // backslash and its letter.
        if (s.headerLength + 3 >= kHeaderCapacity) break;
        if (c == '\\' || c == '\n') {
            s.header[s.headerLength++] = '\\';
            s.header[s.headerLength++] = c == '\n' ? 'n' : '\\';
        } else {
            s.header[s.headerLength++] = c;
        }
    }
}

// Appends text escaped (backslash, newline, tab) within the capacity.
std::size_t appendEscaped(char* out, std::size_t used, std::size_t capacity, std::string_view text) {
    for (char c : text) {
        const bool special = c == '\\' || c == '\n' || c == '\t';
        // Both bytes of an escape are counted before either is written, so truncation cannot leave
        // a lone backslash that would swallow the following separator.
        if (used + (special ? 2 : 1) > capacity) break;
        if (special) {
            out[used++] = '\\';
            out[used++] = c == '\n' ? 'n' : c == '\t' ? 't' : '\\';
        } else {
            out[used++] = c;
        }
    }
    return used;
}

}  // namespace

// Renders the whole line on the caller's stack before claiming a slot, so the slot is odd only for
// the length of a memcpy and a crash rarely finds it half written.
void recordBreadcrumb(const Breadcrumb& breadcrumb) {
    auto& s = state();
    // "breadcrumb <ms since 1970> <level> <category>\t<message>\n"
    char line[kBreadcrumbLineCapacity];
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            breadcrumb.timestamp.time_since_epoch())
                            .count();
    std::string head = "breadcrumb " + std::to_string(millis) + " " + std::string(toString(breadcrumb.level)) + " ";
    std::size_t used = 0;
    for (char c : head) line[used++] = c;
    // Reserves two bytes for the tab and the newline, and the message below reserves one. A
    // category that fills its share ends at 478, the tab makes 479 and the newline 480, exactly
    // the line's capacity.
    used = appendEscaped(line, used, kBreadcrumbLineCapacity - 2, breadcrumb.category);
    line[used++] = '\t';
    used = appendEscaped(line, used, kBreadcrumbLineCapacity - 1, breadcrumb.message.value_or(""));
    line[used++] = '\n';

    // Each caller gets its own number, so two threads share a slot only when the ring has gone
    // round: numbers 0 and 100 both map to slot 0.
    auto& slot = s.breadcrumbs[s.nextBreadcrumb.fetch_add(1, std::memory_order_acq_rel) % kBreadcrumbSlots];
    std::uint32_t sequence = slot.sequence.load(std::memory_order_relaxed);
    // A slot another writer holds (the ring lapped meanwhile) is left to it.
    if ((sequence & 1) != 0 ||
        !slot.sequence.compare_exchange_strong(sequence, sequence + 1, std::memory_order_acquire)) {
        return;
    }
    // Keeps the odd sequence ahead of the text writes, so a reader that sees new text also sees
    // the changed sequence.
    std::atomic_thread_fence(std::memory_order_release);
    std::memcpy(slot.text, line, used);
    slot.length = static_cast<std::uint32_t>(used);
    slot.sequence.store(sequence + 2, std::memory_order_release);
}

bool installCrashHandlers(const std::string& recordPath, const std::string& releaseName,
                          const std::string& environment, bool handlesTerminate) {
    auto& s = state();
    // Never waits on a FIFO put at the path: whatever is there that is not
    // a regular file makes way for one.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    // O_TRUNC empties an earlier record, so that record has to be read before this call.
    int fd = ::open(recordPath.c_str(), kFlags, 0600);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (fd >= 0) ::close(fd);
        ::unlink(recordPath.c_str());
        fd = ::open(recordPath.c_str(), kFlags | O_EXCL, 0600);
        if (fd < 0) return false;
    }
    // The mode given to open applies only to a file it creates; this also narrows one that already
    // existed.
    fchmod(fd, 0600);

    // Disarm while the header changes.
    const int old = s.fd.exchange(-1);
    if (old >= 0) ::close(old);
    s.headerLength = 0;
    appendHeader(s, "NVKCRASH 1\nrelease ");
    appendEscapedHeader(s, releaseName);
    appendHeader(s, "\nenvironment ");
    appendEscapedHeader(s, environment);
    appendHeader(s, "\n");
    clock_gettime(CLOCK_MONOTONIC, &s.installedAt);
    // Published last, so a handler that sees the descriptor also sees the finished header and
    // start time.
    s.fd.store(fd);

    // Hooks only once: a second pass would save handleSignal as its own previous handler, and
    // passing a crash on would lead back here. Later calls just change the file and header, and
    // their handlesTerminate has no effect.
    if (!s.armed) {
        stack_t alternate{};
        s.alternateStack = std::malloc(kAlternateStackSize);
        alternate.ss_sp = s.alternateStack;
        alternate.ss_size = kAlternateStackSize;
        alternate.ss_flags = 0;
        // Lets the handler run after this thread overflows its normal stack. sigaltstack covers
        // the calling thread only, and the memory stays allocated for as long as the handlers may
        // need it.
        if (alternate.ss_sp) sigaltstack(&alternate, nullptr);
        struct sigaction action {};
        action.sa_sigaction = handleSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        // Leaves the other fatal signals unblocked, so a different fault inside the handler enters
        // it again, finds writing set and is passed on.
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &s.previous[i]);
        if (handlesTerminate) s.previousTerminate = std::set_terminate(handleTerminate);
        s.armed = true;
    }
    return true;
}

}  // namespace nvk::sentry::detail
