// Stack mapping: checks the sublayers and lays them out as table heights.
#include "mktable/stack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Checks a list of sublayers and lays it out as table heights and conductivities. mapStack tests
// each sublayer from the top down, picks one of two layouts by whether the last is a metalization,
// then tests the heights and the layer count that result. Each number is first formatted as
// decimal text and then parsed back, so later calculations use exactly what is written.
bool isMetalization(const Sublayer &s) { return strcmp(s.name, "metalization") == 0; }

std::string describe(const Sublayer &s, int index)
{
    char text[96];
    snprintf(text, sizeof text, "sublayer %d '%s': ", index + 1, s.name);
    return text;
}

// The reason a sublayer is refused, or empty.
std::string checkSublayer(const Sublayer *sublayers, int count, int i)
{
    const Sublayer &s = sublayers[i];
    char text[160] = "";
    // Only the first failure is reported. The negated comparisons make a NaN fail as well. The
    // layer above has already passed, since mapStack goes from the top down. Tops 0 and -0.0005
    // leave 0.0005 um, under MIN_THICKNESS_UM, so the second is refused.
    if (isMetalization(s) && i + 1 < count)
        snprintf(text, sizeof text, "a metalization must be the last layer");
    else if (!(s.s > 0) || !std::isfinite(s.s))
        snprintf(text, sizeof text, "conductivity must be a finite number > 0 (it is %g)", s.s);
    else if (i == 0 && s.t != 0)
        snprintf(text, sizeof text, "the top of the first layer must be 0 (it is %g)", s.t);
    else if (i > 0 && !(s.t < sublayers[i - 1].t && std::isfinite(s.t)))
        snprintf(text, sizeof text, "top %g must be below the top %g of the layer above", s.t, sublayers[i - 1].t);
    else if (i > 0 && sublayers[i - 1].t - s.t < MIN_THICKNESS_UM)
        snprintf(text, sizeof text, "top %g lies less than %g um below the top %g of the layer above", s.t,
                 MIN_THICKNESS_UM, sublayers[i - 1].t);
    else if (s.t < -MAX_DEPTH_UM)
        snprintf(text, sizeof text, "top %g lies deeper than %g um", s.t, MAX_DEPTH_UM);
    return text[0] ? describe(s, i) + text : std::string();
}

// A height in microns as metre text: the micron text with its decimal
// exponent lowered by 6.
std::string metresText(double microns)
{
    // Also catches the -0.0 that mapPlain makes from a first top of 0.
    if (microns == 0) return "0";
    std::string text = shortestText(microns);
    // Only the exponent changes, as multiplying by 1e-6 could round the digits: 12.5 becomes
    // 12.5e-06 and 1e-05 becomes 1e-11.
    size_t e = text.find('e');
    if (e == std::string::npos) return text + "e-06";
    int exponent = atoi(text.c_str() + e + 1) - 6;
    char tail[16];
    snprintf(tail, sizeof tail, "e%d", exponent);
    return text.substr(0, e) + tail;
}

void addLayer(TableStack &stack, const std::string &height, double eps)
{
    stack.heightText.push_back(height);
    stack.h.push_back(strtold(height.c_str(), nullptr));
    stack.epsText.push_back(shortestText(eps));
    stack.eps.push_back(strtold(stack.epsText.back().c_str(), nullptr));
}

void mapPlain(const Sublayer *s, int count, TableStack &stack)
{
    stack.grounded = false;
    stack.zInverse = true;
    stack.contactLayer = 0;
    for (int i = 0; i < count; i++) addLayer(stack, metresText(-s[i].t), s[i].s);
    // Without a second height layers() would be 0 and contactLayer would name no layer.
    if (count == 1) addLayer(stack, "1e-06", s[0].s);
}

void mapMetalized(const Sublayer *s, int count, double ratio, TableStack &stack)
{
    stack.grounded = true;
    stack.zInverse = false;
    int substrate = count - 1;
    double depth = -s[count - 1].t;
    addLayer(stack, "0", s[substrate - 1].s);
    // Tops 0 and -10 over a metalization at -50 give heights 0, 40 and 50 um with conductivities
    // s2, s1 and s1 / ratio, and contacts in layer 1.
    for (int i = substrate - 1; i >= 1; i--) addLayer(stack, metresText(depth + s[i].t), s[i - 1].s);
    addLayer(stack, metresText(depth), s[0].s / ratio);
    stack.contactLayer = substrate - 1;
}

}  // namespace

std::string shortestText(double value)
{
    char text[40];
    int digits = 1;
    // If 16 digits do not read back exactly, the loop ends with 17, enough for any finite double.
    for (; digits < 17; digits++) {
        snprintf(text, sizeof text, "%.*g", digits, value);
        if (strtod(text, nullptr) == value) break;
    }
    // Whole numbers below 10^17 keep their digits: 10, not 1e+01.
    if (std::isfinite(value) && value != 0) digits = std::max(digits, (int)floor(log10(fabs(value))) + 1);
    // 1500 reads back from 2 digits but has 4 before the point, so 4 are used and it does not
    // become 1.5e+03.
    snprintf(text, sizeof text, "%.*g", std::min(digits, 17), value);
    return text;
}

// count must be at least 1, because the last sublayer is read unconditionally.
bool mapStack(const Sublayer *sublayers, int count, double ratio, TableStack &stack, std::string &error)
{
    stack = TableStack();
    for (int i = 0; i < count; i++) {
        error = checkSublayer(sublayers, count, i);
        if (!error.empty()) return false;
    }
    bool metalized = isMetalization(sublayers[count - 1]);
    if (metalized && count == 1) {
        error = "no substrate layer above the metalization";
        return false;
    }
    if (metalized)
        mapMetalized(sublayers, count, ratio, stack);
    else
        mapPlain(sublayers, count, stack);
    for (size_t i = 1; i < stack.h.size(); i++)
        if (!(stack.h[i] > stack.h[i - 1])) {
            error = "layer heights " + stack.heightText[i - 1] + " and " + stack.heightText[i] +
                    " m do not increase (layers too thin for their depth)";
            return false;
        }
    // 11 plain sublayers or 10 above a metalization give 11 heights, so the 10 layers allowed.
    if (stack.layers() > MAX_TABLE_LAYERS) {
        // The bottom sublayer of a plain stack is the table's half-space.
        int substrate = metalized ? count - 1 : count, most = metalized ? MAX_TABLE_LAYERS : MAX_TABLE_LAYERS + 1;
        error = std::to_string(substrate) + " substrate layers; at most " + std::to_string(most) + " are supported" +
                (metalized ? " over a grounded backside" : "");
        return false;
    }
    stack.substrateLayers = metalized ? count - 1 : count;
    stack.z0Text = metalized ? stack.heightText.back() : "0";
    stack.z0 = metalized ? stack.h.back() : 0;
    return true;
}
