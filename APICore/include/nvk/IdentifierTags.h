#pragma once
// The tags of the API models' identifiers: each identifier is a string
// wrapped in Tagged<Tag> (nvk/Tagged.h), so that, say, a workspace ID and a
// user ID are different types although both are strings on the wire. Tags
// are declared only; nothing ever makes one.

#include "nvk/Tagged.h"

namespace nvk {

struct WorkspaceIDTag;              // a workspace (an account, in the account layer)
struct UserIDTag;                   // a signed-in user
struct AccountUserIDTag;            // a user's membership within an account
struct OrganizationIDTag;           // the organization an account belongs to
struct RemoteConversationIdTag;     // a conversation on the server
struct ModelSlugTag;                // a model slug
struct ThinkingEffortSlugTag;       // a thinking-effort level
struct ModelLaneTag;                // a model lane
struct AutomationIDTag;             // an automation
struct ConversationMessageIDTag;    // a message of a conversation
struct ConversationAsyncTaskIDTag;  // an asynchronous task of a conversation
struct BexilIDTag;                  // a custom assistant

}  // namespace nvk
