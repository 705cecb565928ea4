#pragma once
// Which values the design system's named colours take: the product's, or
// the tests' table of clearly distinct colours (pixel probes tell every
// token and both appearances apart). The generated accessors
// (nvk/AssetTokens.h) read the table in use. Main thread.

#include "nvk/NSColor.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/View.h"

namespace nvk {
class NSImage;
}

namespace nvk::Assets {

enum class TokenTable { product, test };

TokenTable tokenTable();
void setTokenTable(TokenTable table);

// Uses a table for a scope and puts the previous one back (tests).
class ScopedTokenTable {
public:
    explicit ScopedTokenTable(TokenTable table) : previous_(tokenTable()) { setTokenTable(table); }
    ~ScopedTokenTable() { setTokenTable(previous_); }
    ScopedTokenTable(const ScopedTokenTable&) = delete;
    ScopedTokenTable& operator=(const ScopedTokenTable&) = delete;

private:
    TokenTable previous_;
};

}  // namespace nvk::Assets
