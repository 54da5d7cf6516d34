// The rules of a layout import: mask expressions, connections and labels.
#include "importrules.h"

#include <cctype>
#include <set>
#include <sstream>

namespace {

// Each level costs one more round of expression() and term() on the stack.
const int MAX_NESTING = 100;  // parentheses within parentheses

// A recursive-descent reader of one expression, writing its postfix form;
// the nesting is bounded, so that no text can exhaust the stack.
class ExprReader {
public:
    // Keeps a reference, so the text must outlive the reader; parseLayerExpr uses it up within one
    // statement.
    ExprReader(const std::string &text, bool masksAllowed) : text(text), masksAllowed(masksAllowed) {}

    // Reads the whole text once: '65/44 - 64/20' gives the text '65/44-64/20' and the postfix
    // words 65/44, 64/20, -. Anything left over after the expression is an error.
    LayerExpr read()
    {
        LayerExpr expr;
        for (char c : text)
            if (!isspace(static_cast<unsigned char>(c))) expr.text += c;
        expression(expr.postfix);
        skipBlanks();
        if (at < text.size()) fail(text[at] == ')' ? "')' without its '('" : "an operator (+, &, -) expected");
        return expr;
    }

private:
    const std::string &text;
    bool masksAllowed;
    size_t at = 0;
    int depth = 0;

    // Quotes the text from the current position on, so callers that have read ahead set it back
    // first.
    [[noreturn]] void fail(const std::string &what) const
    {
        std::string place = at < text.size() ? "at '" + text.substr(at) + "'" : "at the end";
        throw RuleError{what + " " + place};
    }

    void skipBlanks()
    {
        while (at < text.size() && isspace(static_cast<unsigned char>(text[at]))) at++;
    }

    // All operators rank alike and group from the left: 1/0+2/0&3/0 becomes 1/0 2/0 + 3/0 &, that
    // is (1/0+2/0)&3/0. Each operator is written once its right operand is out.
    void expression(std::vector<std::string> &out)
    {
        term(out);
        for (skipBlanks(); at < text.size() && (text[at] == '+' || text[at] == '&' || text[at] == '-'); skipBlanks()) {
            std::string op(1, text[at++]);
            term(out);
            out.push_back(op);
        }
    }

    void term(std::vector<std::string> &out)
    {
        skipBlanks();
        if (at < text.size() && text[at] == '(') {
            // Checked before the recursion: 100 open parentheses pass, the next one fails. Depth
            // falls again on closing, so groups side by side do not add up.
            if (++depth > MAX_NESTING) fail("parentheses are nested more than " + std::to_string(MAX_NESTING) + " deep");
            at++;
            expression(out);
            depth--;
            skipBlanks();
            if (at >= text.size() || text[at] != ')') fail("')' expected");
            at++;
        } else if (at < text.size() && isdigit(static_cast<unsigned char>(text[at]))) {
            out.push_back(layer());
        } else if (at < text.size() && (isalpha(static_cast<unsigned char>(text[at])) || text[at] == '_')) {
            out.push_back(maskName());
        } else {
            fail(masksAllowed ? "a layer L/D, a mask or '(' expected" : "a layer L/D or '(' expected");
        }
    }

    int number()
    {
        size_t start = at;
        while (at < text.size() && isdigit(static_cast<unsigned char>(text[at]))) at++;
        // The length is tested before the conversion, so std::stoi sees at most 99999 and cannot
        // throw for range. Six digits fail even with leading zeros.
        if (at == start || at - start > 5 || std::stoi(text.substr(start, at - start)) > 65535) {
            at = start;
            fail("layer and datatype are numbers 0..65535");
        }
        return std::stoi(text.substr(start, at - start));
    }

    // No blanks are allowed around the '/'. Writing the numbers back through layerText gives each
    // layer one spelling, so 065/044 becomes 65/44.
    std::string layer()
    {
        int number1 = number();
        if (at >= text.size() || text[at] != '/') fail("'/' and a datatype expected");
        at++;
        return layerText({number1, number()});
    }

    std::string maskName()
    {
        size_t start = at;
        while (at < text.size() && (isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_' || text[at] == '.'))
            at++;
        // The name is read even where masks are not allowed, then the position goes back so that
        // the message quotes it from its start.
        if (!masksAllowed) {
            at = start;
            fail("a mask is made of layers only; a layer L/D or '(' expected");
        }
        return text.substr(start, at - start);
    }
};

// The first character tells the postfix words apart: a digit starts a layer, a letter or '_' a
// mask, and the rest are operators.
bool isLayerWord(const std::string &word)
{
    return !word.empty() && isdigit(static_cast<unsigned char>(word[0]));
}

// Only for words that layer() wrote, whose numbers are already checked.
LayerNumber layerOfWord(const std::string &word)
{
    size_t slash = word.find('/');
    return {std::stoi(word.substr(0, slash)), std::stoi(word.substr(slash + 1))};
}

// Splits "LEFT=RIGHT" at its last '='.
std::pair<std::string, std::string> splitAssignment(const std::string &text, const char *form)
{
    // The parts are returned untrimmed; a missing '=' is reported with the expected form.
    size_t equals = text.rfind('=');
    if (equals == std::string::npos) throw RuleError{std::string("give ") + form};
    return {text.substr(0, equals), text.substr(equals + 1)};
}

// '\r' counts as blank, so rule files with CRLF line ends read the same. A text of blanks only
// gives an empty string.
std::string trimmed(const std::string &text)
{
    size_t first = text.find_first_not_of(" \t\r"), last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// Every mask name a rule reads.
std::vector<std::string> masksOf(const LayerExpr &expr)
{
    std::vector<std::string> names;
    for (const std::string &word : expr.postfix)
        if (isalpha(static_cast<unsigned char>(word[0])) || word[0] == '_') names.push_back(word);
    return names;
}

} // namespace

LayerExpr parseLayerExpr(const std::string &text, bool masksAllowed)
{
    return ExprReader(text, masksAllowed).read();
}

// Parentheses leave no trace in the postfix form, so '(65/44)' is a plain layer too. On false,
// layer is left as it was.
bool plainLayer(const LayerExpr &expr, LayerNumber &layer)
{
    if (expr.postfix.size() != 1 || !isLayerWord(expr.postfix[0])) return false;
    layer = layerOfWord(expr.postfix[0]);
    return true;
}

// Layers come in the order they are written, and one that is used twice appears twice.
std::vector<LayerNumber> layersOf(const LayerExpr &expr)
{
    std::vector<LayerNumber> layers;
    for (const std::string &word : expr.postfix)
        if (isLayerWord(word)) layers.push_back(layerOfWord(word));
    return layers;
}

std::string layerText(const LayerNumber &layer)
{
    return std::to_string(layer.first) + "/" + std::to_string(layer.second);
}

// Masks are refused on the left, so no mask can be built from another. The rule is added only
// after its checks, so a throw leaves the rules unchanged; the conductor number is not set here.
void addMaskRule(ImportRules &rules, const std::string &text)
{
    auto [left, right] = splitAssignment(text, "EXPR=MASK");
    MaskRule rule;
    rule.expr = parseLayerExpr(left, false);
    rule.mask = trimmed(right);
    if (rule.mask.empty() || rule.mask.find_first_of(" \t,") != std::string::npos)
        throw RuleError{"give EXPR=MASK with a mask name after '='"};
    rules.masks.push_back(rule);
}

void addChain(ImportRules &rules, const std::string &text)
{
    std::vector<LayerExpr> chain;
    std::istringstream items(text);
    // Every item must be an expression, so an empty one, as in '65/44,,67/20', is refused by the
    // reader.
    for (std::string item; std::getline(items, item, ',');) chain.push_back(parseLayerExpr(item, true));
    if (chain.size() < 2) throw RuleError{"a connection names at least two layers, separated by ','"};
    rules.chains.push_back(chain);
}

void addLabelRule(ImportRules &rules, const std::string &text)
{
    auto [left, right] = splitAssignment(text, "TEXTLAYER=EXPR");
    LabelRule rule;
    // The left side goes through the full reader first, so a malformed layer gets the reader's
    // message and only a valid combination such as 1/0+2/0 gets this one.
    if (!plainLayer(parseLayerExpr(left, false), rule.texts))
        throw RuleError{"the labels' layer is one layer L/D"};
    rule.target = parseLayerExpr(right, true);
    rules.labels.push_back(rule);
}

void readRuleFile(ImportRules &rules, std::istream &in, const std::string &name)
{
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        number++;
        // Without a '#', find gives npos and substr keeps the whole line.
        std::string text = trimmed(line.substr(0, line.find('#')));
        if (text.empty()) continue;
        size_t space = text.find_first_of(" \t");
        // A line that starts with neither keyword goes to addMaskRule whole, since blanks may
        // split its expression: '65/44 - 64/20=cpg' has the first word 65/44. A bare 'connect'
        // gives an empty rest and fails for want of two layers.
        std::string keyword = text.substr(0, space), rest = space == std::string::npos ? "" : text.substr(space);
        try {
            if (keyword == "connect")
                addChain(rules, rest);
            else if (keyword == "label")
                addLabelRule(rules, rest);
            else
                addMaskRule(rules, text);
        } catch (const RuleError &error) {
            // Puts file and line before the message, as in 'rules:3: ...'. Rules from earlier
            // lines stay added.
            throw RuleError{name + ":" + std::to_string(number) + ": " + error.what};
        }
    }
    // getline stops the same way at the end of the file and on a failed read; only bad() tells
    // them apart.
    if (in.bad()) throw RuleError{name + ": read error"};
}

// Meant for the complete set of rules, since a connection may name a mask whose rule is given
// later.
void checkRules(const ImportRules &rules)
{
    std::set<LayerNumber> plain;
    std::set<std::string> masks;
    for (const MaskRule &rule : rules.masks) {
        LayerNumber layer;
        // Only rules of a single layer are compared; combinations may share layers, as 65/44-64/20
        // and 65/44&64/20 do. A repeated layer is refused even if both rules name the same mask.
        if (plainLayer(rule.expr, layer) && !plain.insert(layer).second)
            throw RuleError{"layer " + layerText(layer) + " is given twice"};
        masks.insert(rule.mask);
    }
    // Relies on masks being filled by the loop above.
    auto checkMasks = [&](const LayerExpr &expr) {
        for (const std::string &name : masksOf(expr))
            if (!masks.count(name)) throw RuleError{"'" + expr.text + "' names mask " + name + ", which no -l rule makes"};
    };
    for (const auto &chain : rules.chains)
        for (const LayerExpr &expr : chain) checkMasks(expr);
    for (const LabelRule &rule : rules.labels) checkMasks(rule.target);
    if (!rules.labels.empty() && rules.chains.empty())
        throw RuleError{"labels name nets, which only connections (-c) make"};
}
