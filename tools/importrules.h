// The rules of a layout import: which layout layers make each contact
// mask, and, for nets, which layers conduct into each other and which
// text labels name the nets.
//
// A layer expression combines terms from left to right:
//
//   expression := term { op term }    op: '+' or, '&' and, '-' and not
//   term       := layer/datatype | mask | '(' expression ')'
//
// with layer and datatype 0..65535, blanks ignored between tokens and
// parentheses nested at most 100 deep. A
// mask name (letters, digits, '_' and '.', not beginning with a digit)
// stands for the shapes of that contact mask; mask rules themselves take
// only layers. An expression is kept in postfix form: the words "L/D", mask
// names and the operators "+", "&", "-".
//
// Rules come from options or from the lines of a rule file:
//   EXPR=MASK        the shapes of EXPR are contacts of mask MASK (-l)
//   connect A,B,...  each of the layers A, B, ... touches the next (-c)
//   label T=EXPR     text labels on layer T name the nets of EXPR (-n)
// '#' starts a comment in a file. A bad rule throws RuleError with what is
// wrong; the caller names the option or the file and line.
#pragma once

#include <istream>
#include <string>
#include <utility>
#include <vector>

struct RuleError {
    std::string what;
};

using LayerNumber = std::pair<int, int>;  // layer, datatype

struct LayerExpr {
    std::string text;                  // as written, without blanks
    std::vector<std::string> postfix;  // "L/D", mask names and operators
};

struct MaskRule {
    LayerExpr expr;
    std::string mask;
    int conductor = -1;  // the mask's place in the technology's mask list
};

struct LabelRule {
    LayerNumber texts;
    LayerExpr target;
};

struct ImportRules {
    std::vector<MaskRule> masks;
    std::vector<std::vector<LayerExpr>> chains;
    std::vector<LabelRule> labels;
};

LayerExpr parseLayerExpr(const std::string &text, bool masksAllowed);

// The single layer of an expression that is nothing else; false otherwise.
bool plainLayer(const LayerExpr &expr, LayerNumber &layer);

// The layers an expression reads.
std::vector<LayerNumber> layersOf(const LayerExpr &expr);

// "L/D"
std::string layerText(const LayerNumber &layer);

void addMaskRule(ImportRules &rules, const std::string &text);   // EXPR=MASK
void addChain(ImportRules &rules, const std::string &text);      // A,B,...
void addLabelRule(ImportRules &rules, const std::string &text);  // T=EXPR

// Reads a rule file; a bad line throws RuleError with "NAME:LINE: what".
void readRuleFile(ImportRules &rules, std::istream &in, const std::string &name);

// Checks the rules as a whole: a plain layer given to two masks, a mask
// named in a connection or label that no mask rule makes, labels without
// connections. Throws RuleError.
void checkRules(const ImportRules &rules);
