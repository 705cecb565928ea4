/*
 * Starts a separate reader program with this process's id and picks lines, columns and states out
 * of the text it prints. readBus collects that output while the main loop runs; busLine and
 * busColumn search its tab-separated lines, and readUntilFocused repeats the read until an element
 * reports focus.
 */
#include "nvk/test/AccessibilityBus.h"

#include <gtk/gtk.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "nvk/ui/GtkHost.h"

namespace nvk::test {

bool busReaderAvailable() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    std::error_code ec;
    return bus && *bus && std::filesystem::exists(NVK_ATSPI_READER, ec);
}

// Returns the spawn error's text when the reader cannot start, and whatever has arrived when 30 s
// run out.
std::string readBus(const std::vector<std::string>& args) {
    const std::string pid = std::to_string(getpid());
    std::vector<const char*> argv{NVK_ATSPI_READER, pid.c_str()};
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GPid child = 0;
    int out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv.data()), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                  nullptr, &child, nullptr, &out, nullptr, &error)) {
        std::string message = error ? error->message : "spawn failed";
        if (error) g_error_free(error);
        return message;
    }
    auto exited = std::make_shared<bool>(false);
    // The watch holds its own reference: a reader still running when the
    // wait ends cannot write into a gone frame.
    g_child_watch_add_full(G_PRIORITY_DEFAULT, child, [](GPid, int, gpointer done) { **static_cast<std::shared_ptr<bool>*>(done) = true; },
                           new std::shared_ptr<bool>(exited), [](gpointer p) { delete static_cast<std::shared_ptr<bool>*>(p); });
    std::string text;
    GIOChannel* channel = g_io_channel_unix_new(out);
    // A blocking read would stop the main loop, and with it the child watch, until the reader
    // wrote again.
    g_io_channel_set_flags(channel, G_IO_FLAG_NONBLOCK, nullptr);
    ui::runMainLoopUntil(
        [&] {
            gchar buffer[4096];
            gsize read = 0;
            while (g_io_channel_read_chars(channel, buffer, sizeof buffer, &read, nullptr) == G_IO_STATUS_NORMAL &&
                   read > 0) {
                text.append(buffer, read);
            }
            // Looked at after the draining above, so output written just before the exit is still
            // collected.
            return *exited;
        },
        30);
    g_io_channel_unref(channel);
    close(out);
    g_spawn_close_pid(child);
    return text;
}

std::string busLine(const std::string& tree, const std::string& role, const std::string& title) {
    const std::string prefix = role + "\t" + title + "\t";
    std::size_t at = tree.starts_with(prefix) ? 0 : tree.find("\n" + prefix);
    if (at == std::string::npos) return {};
    // The match began at the newline before the line; step past it.
    if (at > 0) ++at;
    return tree.substr(at, tree.find('\n', at) - at);
}

// Columns count from 0, the role: in "button, OK, focused", split by tabs, column 2 is "focused".
// A missing line gives "absent", a missing column an empty string.
std::string busColumn(const std::string& tree, const std::string& role, const std::string& title, int column) {
    const std::string line = busLine(tree, role, title);
    if (line.empty()) return "absent";
    std::size_t from = 0;
    for (int i = 0; i < column; ++i) {
        from = line.find('\t', from);
        if (from == std::string::npos) return {};
        ++from;
    }
    return line.substr(from, line.find('\t', from) - from);
}

bool has(const std::string& states, const std::string& state) {
    // The added commas make whole names match: "focus" is not found in "focused,enabled".
    return ("," + states + ",").find("," + state + ",") != std::string::npos;
}

// After ten tries the last tree is returned even without the focus, so callers still have to check
// it.
std::string readUntilFocused(const std::string& role, const std::string& title) {
    std::string tree;
    for (int i = 0; i < 10; ++i) {
        tree = readBus({"until", role + "\t" + title + "\t"});
        if (has(statesOf(tree, role, title), "focused")) break;
        ui::runMainLoopUntil([] { return false; }, 0.1);
    }
    return tree;
}

}  // namespace nvk::test
