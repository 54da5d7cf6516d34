// Fuzz target: the rules of a layout import (layer expressions, connections
// and labels) read from a rule file of any bytes, then checked as a whole,
// and every expression read as a mask rule and as a connection. A bad rule
// is an exception with its message.
#include <sstream>
#include <string>

#include "fuzz/harness.h"
#include "tools/importrules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    ImportRules rules;
    try {
        std::istringstream in(text);
        readRuleFile(rules, in, "rules");
        checkRules(rules);
    } catch (const RuleError &) {
    }
    for (bool masksAllowed : {false, true}) {
        try {
            parseLayerExpr(text, masksAllowed);
        } catch (const RuleError &) {
        }
    }
    return 0;
}
