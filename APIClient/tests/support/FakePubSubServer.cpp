/*
 * Answers each web-socket message from a scripted batch callback and turns the recorded messages
 * into short strings a test can compare. The constructor converts every PubSubScript into a
 * WebSocketScript whose replies callback parses the message, builds the standard replies, then
 * appends the script's own texts. Reading back takes a separate path: batches() describes the
 * messages the server recorded, using the same describeBatch the callback hands to the script. The
 * free functions at the end build frames as text, for a script to return or a test to feed in
 * directly.
 */
#include "FakePubSubServer.h"

#include "nvk/MainExecutor.h"

#include "nvk/JSON.h"

namespace nvk::test {

namespace {

// Echoes the command's type, so a reply can be matched to its kind; a missing type is echoed as an
// empty string. Only subscribe gets more fields.
nlohmann::json replyFor(const nlohmann::json& command) {
    const auto type = command.value("type", std::string());
    nlohmann::json reply = {{"type", type}};
    if (type == "subscribe") {
        reply["topic_id"] = command.value("topic_id", std::string());
        reply["recovered"] = true;
    }
    return {{"type", "reply"}, {"reply", reply}};
}

std::vector<WebSocketScript> socketScripts(std::vector<PubSubScript> scripts) {
    std::vector<WebSocketScript> made;
    for (auto& script : scripts) {
        WebSocketScript socket{.upgradeStatus = script.upgradeStatus, .reads = script.reads,
                               .dropAfterReceiving = script.dropOnBatch};
        // Held through a shared_ptr because the lambda's call operator is const and std::function
        // may be copied: all copies then go on with one count.
        auto count = std::make_shared<int>(0);
        socket.replies = [after = std::move(script.after), count](const std::string& message) {
            std::vector<std::string> texts;
            // Parsing with exceptions off yields a discarded value for malformed text, which is
            // not an array. Such a message gets no reply frame but still counts as a batch and
            // still reaches the script.
            const auto commands = nlohmann::json::parse(message, nullptr, false);
            if (commands.is_array()) {
                nlohmann::json replies = nlohmann::json::array();
                for (const auto& envelope : commands) {
                    // An envelope without a command is skipped, so the reply array can be shorter
                    // than the batch.
                    if (envelope.is_object() && envelope.contains("command")) replies.push_back(replyFor(envelope["command"]));
                }
                texts.push_back(replies.dump());
            }
            ++*count;
            if (after) {
                for (auto& text : after(*count, describeBatch(message))) texts.push_back(std::move(text));
            }
            MainExecutor::shared().wakeUp();
            return texts;
        };
        made.push_back(std::move(socket));
    }
    return made;
}

}  // namespace

FakePubSubServer::FakePubSubServer(std::vector<PubSubScript> scripts) : server_(socketScripts(std::move(scripts))) {}

std::string FakePubSubServer::plainURL() const { return "ws" + url().substr(3); }

std::vector<std::vector<PubSubBatch>> FakePubSubServer::batches() const {
    std::vector<std::vector<PubSubBatch>> all;
    for (const auto& connection : server_.connections()) {
        // Added even for a connection without messages, so an index here matches the one in
        // connections(). The reference is used only until the next emplace_back, which may move
        // the elements.
        auto& batches = all.emplace_back();
        for (const auto& message : connection.messages) batches.push_back(describeBatch(message));
    }
    return all;
}

// Appends the parts in a fixed order, whatever the order of the JSON members: id 3 with type
// "subscribe", topic "t" and offset "5" gives "3 subscribe t @5". An envelope that cannot be read
// becomes "?" in its place, so later entries keep their positions.
PubSubBatch describeBatch(const std::string& message) {
    const auto commands = nlohmann::json::parse(message, nullptr, false);
    if (!commands.is_array()) return {"?"};
    PubSubBatch described;
    for (const auto& envelope : commands) {
        if (!envelope.is_object() || !envelope.contains("command") || !envelope["command"].is_object()) {
            described.push_back("?");
            continue;
        }
        const auto& command = envelope["command"];
        std::string text = std::to_string(envelope.value("id", std::int64_t{0})) + " " + command.value("type", std::string());
        if (command.contains("topic_id")) text += " " + command.value("topic_id", std::string());
        if (command.contains("offset")) text += " @" + command.value("offset", std::string());
        // Here the state sits one level down, inside the presence object; the next line takes it
        // from the command itself.
        if (command.contains("presence")) text += " " + command["presence"].value("state", std::string());
        if (command.contains("state")) text += " " + command.value("state", std::string());
        described.push_back(std::move(text));
    }
    return described;
}

std::string topicMessageFrame(const std::string& topic, const std::string& payloadType,
                              const std::optional<std::string>& offset) {
    nlohmann::json frame = {{"type", "message"}, {"topic_id", topic}, {"payload", {{"type", payloadType}}}};
    if (offset) frame["offset"] = *offset;
    return frame.dump();
}

std::string subscribeReplyFrame(const std::string& topic, const std::optional<std::string>& lastOffset,
                                std::optional<bool> recovered, const std::vector<std::string>& catchupOffsets) {
    nlohmann::json reply = {{"type", "subscribe"}, {"topic_id", topic}};
    if (lastOffset) reply["last_offset"] = *lastOffset;
    if (recovered) reply["recovered"] = *recovered;
    // Written even when empty, as [], while last_offset and recovered are left out when not given.
    // A recovered of false therefore differs from a missing one.
    nlohmann::json catchups = nlohmann::json::array();
    for (const auto& offset : catchupOffsets) {
        catchups.push_back({{"topic_id", topic}, {"payload", {{"type", "catchup"}}}, {"offset", offset}});
    }
    reply["catchups"] = catchups;
    return nlohmann::json({{"type", "reply"}, {"reply", reply}}).dump();
}

std::string frameArray(const std::vector<std::string>& frames) {
    std::string text = "[";
    // Joins the texts without parsing them, so each must already be valid JSON. Frames a and b
    // give "[a,b]", and no frames give "[]".
    for (std::size_t i = 0; i < frames.size(); ++i) text += (i ? "," : "") + frames[i];
    return text + "]";
}

std::string pingPayload(const std::string& pingID) {
    return nlohmann::json({{"type", "ping"}, {"payload", {{"ping_id", pingID}}}}).dump();
}

ScriptedResponse registrationAnswer(const std::string& websocketURL) {
    return {.body = nlohmann::json({{"websocket_url", websocketURL}}).dump()};
}

}  // namespace nvk::test
