// A compiled table of a substrate stack given as technology sublayers, and
// the point values the program's table lookup reads from its text, for
// points given by their depth below the chip surface (metres).
#pragma once
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "mktable/table.h"
#include "tools/layered_reference.h"

struct Layer {
    const char *name;
    double sigma;
    double top;  // microns, 0 for the first, negative below
};

// Technology sublayer records of the stack.
inline std::vector<Sublayer> sublayerRecords(const std::vector<Layer> &layers)
{
    std::vector<Sublayer> records(layers.size());
    for (size_t i = 0; i < layers.size(); i++) {
        strncpy(records[i].name, layers[i].name, sizeof records[i].name - 1);
        records[i].s = layers[i].sigma;
        records[i].t = layers[i].top;
    }
    return records;
}

inline bool isMetalized(const std::vector<Layer> &layers) { return !strcmp(layers.back().name, "metalization"); }

// The same stack for the reference solution: depths in metres, a
// metalization as a grounded plane under the layers and a surface that
// borders a region ratio times less conducting than the top layer.
inline reference::Substrate referenceSubstrate(const std::vector<Layer> &layers, double ratio)
{
    reference::Substrate s;
    size_t n = isMetalized(layers) ? layers.size() - 1 : layers.size();
    for (size_t i = 0; i < n; i++) {
        s.top.push_back(-layers[i].top * 1e-6);
        s.sigma.push_back(layers[i].sigma);
    }
    if (isMetalized(layers)) {
        s.ground = -layers.back().top * 1e-6;
        s.above = layers[0].sigma / ratio;
    }
    return s;
}

class StackTable {
public:
    explicit StackTable(const std::vector<Layer> &layers, TableSettings settings = {}) : layers_(layers)
    {
        std::vector<Sublayer> records = sublayerRecords(layers);
        table_.settings = settings;
        std::string error;
        ok_ = mapStack(records.data(), (int)records.size(), settings.ratio, table_.stack, error);
        ok_ = ok_ && compileTable(table_, "test table", error);
    }

    bool ok() const { return ok_; }
    const CompiledTable &compiled() const { return table_; }

    // G between a source at depth dq and an observation point at depth dp,
    // r apart horizontally (metres): the point value in layout units of one
    // micrometre, without interpolation (the Hankel transform), in metres.
    double green(double dq, double dp, double r) const
    {
        return unigreen_point_green(0, 0, layoutHeight(dq), r / UNIT, 0, layoutHeight(dp), *table_.environment,
                                    UNIT, false) /
               UNIT;
    }
    // The image sum for two points at the contacts' height.
    double images(double r) const
    {
        long double z0 = table_.stack.z0;
        return (double)table_.environment->annealing_green(z0, z0, r);
    }

private:
    static constexpr double UNIT = 1e-6;

    // Layout heights: below the surface, or above the metalization.
    double layoutHeight(double depth) const
    {
        if (!isMetalized(layers_)) return -depth / UNIT;
        return (-layers_.back().top * 1e-6 - depth) / UNIT;
    }

    std::vector<Layer> layers_;
    CompiledTable table_;
    bool ok_ = false;
};
