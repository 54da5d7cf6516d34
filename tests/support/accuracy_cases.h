// The cells that measure accuracy, shared by the accuracy tests and the
// accuracy benchmark: contacts in micrometres, their substrate and their
// reference conductances (published values, or the independent panel
// solver's), and what it takes to compare a run's subres with them.
#pragma once
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "e2e/cell_fixture.h"
#include "support/panel_reference.h"

namespace accuracy {

// g of a square contact on a half-space, over sigma and the side: 2 pi C
// with C = 0.3667892, the capacitance of a unit square plate in units of
// 4 pi epsilon (F. H. Read, 1997).
const double SQUARE = 2 * M_PI * 0.3667892;

// A value and where it comes from: terminal g (partner 0) or the mutual
// conductance of two terminals, by their numbers in subres.
struct Expected {
    int terminal, partner;
    double value;
};

using Contacts = std::vector<std::vector<panelref::Rect>>;  // each contact a union of rectangles

struct Case {
    const char *name;
    Contacts contacts;
    std::vector<SublayerSpec> layers;
    double unitsPerMicron;            // layout units the tests make the cell in
    double firstArea;                 // the coarsest uniform mesh of the benchmark, square micrometres
    std::vector<Expected> reference;  // empty: the panel solver's
};

inline Contacts grid5()
{
    Contacts contacts;
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 5; j++) contacts.push_back({{20.0 * i, 20.0 * j, 20.0 * i + 10, 20.0 * j + 10}});
    return contacts;
}

inline std::vector<Case> cases()
{
    const std::vector<SublayerSpec> one = {{"substrate", 10, 0}}, two = {{"top", 10, 0}, {"bulk", 0.1, -5}};
    return {
        {"square", {{{0, 0, 10, 10}}}, one, 1, 4, {{1, 0, SQUARE * 10 * 10e-6}}},
        // FastCap2 edge meshes of 0.5 and 0.25 um panels at order 6, extrapolated as h^2. Contacts
        // (row, column) from a corner: (0,0) is terminal 1, (0,1) 2, (2,2) 13, (2,3) 14.
        {"grid", grid5(), one, 1, 4, {{1, 0, 1.0682e-4}, {2, 1, 3.4577e-5}, {13, 0, 4.9584e-5}, {14, 13, 2.7938e-5}}},
        {"taps", {{{0, 0, 0.17, 0.525}}, {{1.6, 0, 1.77, 0.525}}}, one, 1000, 0.01, {}},
        {"lsquare", {{{0, 0, 5, 10}, {5, 0, 10, 5}}, {{15, 0, 20, 5}}}, one, 1000, 1, {}},
        {"twolayers", {{{0, 0, 10, 10}}, {{20, 0, 30, 10}}}, two, 1, 4, {}},
    };
}

// The cell's layout for mkcell: one box line per rectangle, the contact's
// index its conductor.
inline std::string boxes(const Contacts &contacts, double unitsPerMicron)
{
    std::string text;
    for (size_t k = 0; k < contacts.size(); k++)
        for (const panelref::Rect &r : contacts[k])
            text += "box " + std::to_string(k) + " " + std::to_string(std::lround(r.xl * unitsPerMicron)) + " " +
                    std::to_string(std::lround(r.yb * unitsPerMicron)) + " " +
                    std::to_string(std::lround(r.xr * unitsPerMicron)) + " " +
                    std::to_string(std::lround(r.yt * unitsPerMicron)) + "\n";
    return text;
}

// The terminal numbers of the contacts: subres numbers terminals by
// their origins, left to right and bottom to top.
inline std::vector<int> terminalNumbers(const Contacts &contacts)
{
    std::vector<int> order(contacts.size());
    for (size_t k = 0; k < contacts.size(); k++) order[k] = (int)k;
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const panelref::Rect &ra = contacts[a][0], &rb = contacts[b][0];
        return ra.xl != rb.xl ? ra.xl < rb.xl : ra.yb < rb.yb;
    });
    std::vector<int> number(contacts.size());
    for (size_t i = 0; i < order.size(); i++) number[order[i]] = (int)i + 1;
    return number;
}

// The case's reference values: its own, else every g and mutual
// conductance of the panel solver at `panels` panels per rectangle side.
inline std::vector<Expected> referenceOf(const Case &c, int panels = 8)
{
    if (!c.reference.empty()) return c.reference;
    panelref::Substrate s{c.layers[0].sigma};
    if (c.layers.size() > 1) s = {c.layers[0].sigma, -c.layers[1].top, c.layers[1].sigma};
    const panelref::Result r = panelref::conductances(c.contacts, s, panels);
    const std::vector<int> number = terminalNumbers(c.contacts);
    std::vector<Expected> expected;
    for (size_t k = 0; k < c.contacts.size(); k++) {
        expected.push_back({number[k], 0, r.g[k]});
        for (size_t l = 0; l < c.contacts.size(); l++)
            if (number[l] < number[k]) expected.push_back({number[k], number[l], r.mutual[k][l]});
    }
    return expected;
}

// The run's value of an expected one (0 for a coupling it does not hold).
inline double valueOf(const std::vector<Terminal> &terminals, const Expected &e)
{
    const Terminal &t = terminals.at(e.terminal - 1);
    if (!e.partner) return t.g;
    auto m = t.mutual.find(e.partner);
    return m == t.mutual.end() ? 0 : m->second;
}

}  // namespace accuracy
