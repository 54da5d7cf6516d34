// Green's-function tables for tests: a table described by its entries, a
// writer of the blob byte format written out here from the format itself
// (words little-endian, reals as x87 extended values in 12-byte slots,
// every value 4-aligned except the bool), and the table of a two-layer
// substrate from its closed-form solution.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace testtable {

struct Tuple {
    long double w, c;
    int32_t alpha, beta;
};
struct Term {
    long double v, e;
};
template <class T>
struct Matrix {
    uint32_t rows = 0, cols = 0;
    std::vector<std::vector<T>> cells;  // row-major
};
template <class T>
Matrix<T> single(const std::vector<T> &cell)
{
    return {1, 1, {cell}};
}

struct Table {
    std::vector<long double> layer_heights, layer_epsilons;
    Matrix<Tuple> annealing_low, annealing_high;
    std::vector<long double> zq_values, zp_values, r_values, r_switch, interpolation_table;
    std::vector<long double> zq_distances, zp_distances;
    uint32_t interpolation_degree = 4;
    Matrix<Term> adjoint;
    std::vector<Term> determinant;
    Matrix<Tuple> hankel_low, hankel_high;
    bool z_coordinate_inverse = false;
    long double z_coordinate_shift = 0;
    std::set<int> absent;  // entries (in directory order) written with offset 0
};

class Writer {
public:
    std::vector<unsigned char> bytes;

    void word(uint32_t w) { put(&w, 4); }
    void align()
    {
        while (bytes.size() % 4) bytes.push_back(0);
    }
    void real(long double v)
    {
        align();
        put(&v, 10);
        bytes.push_back(0);
        bytes.push_back(0);
    }
    void reals(const std::vector<long double> &v)
    {
        align();
        word((uint32_t)v.size());
        for (long double x : v) real(x);
    }
    void tuples(const std::vector<Tuple> &list)
    {
        align();
        word((uint32_t)list.size());
        for (const Tuple &t : list) {
            real(t.w);
            real(t.c);
            word((uint32_t)t.alpha);
            word((uint32_t)t.beta);
        }
    }
    void terms(const std::vector<Term> &list)
    {
        align();
        word((uint32_t)list.size());
        for (const Term &t : list) {
            real(t.v);
            real(t.e);
        }
    }
    template <class T, class F>
    void matrix(const Matrix<T> &m, F cell)
    {
        align();
        word(m.rows);
        word(m.cols);
        word((uint32_t)m.cells.size());
        size_t offsets = bytes.size();
        bytes.resize(bytes.size() + 4 * m.cells.size());
        for (size_t i = 0; i < m.cells.size(); i++) {
            align();
            uint32_t at = (uint32_t)bytes.size();
            memcpy(&bytes[offsets + 4 * i], &at, 4);
            (this->*cell)(m.cells[i]);
        }
    }
    void patch(size_t at, uint32_t w) { memcpy(&bytes[at], &w, 4); }

private:
    void put(const void *p, size_t n)
    {
        const unsigned char *c = (const unsigned char *)p;
        bytes.insert(bytes.end(), c, c + n);
    }
};

// The blob of a table. Each entry's offset is recorded where the entry
// starts, before the padding that aligns it (readers align it).
inline std::vector<unsigned char> blob(const Table &t)
{
    Writer w;
    w.word(0x17100a19u);
    w.word(0x3d894a09u);
    w.word(1);
    w.word(0);  // directory offset, patched below
    std::vector<uint32_t> at;
    auto mark = [&] { at.push_back(t.absent.count((int)at.size()) ? 0 : (uint32_t)w.bytes.size()); };
    mark(), w.reals(t.layer_heights);
    mark(), w.reals(t.layer_epsilons);
    mark(), w.matrix(t.annealing_low, &Writer::tuples);
    mark(), w.matrix(t.annealing_high, &Writer::tuples);
    mark(), w.reals(t.zq_values);
    mark(), w.reals(t.zp_values);
    mark(), w.reals(t.r_values);
    mark(), w.reals(t.r_switch);
    mark(), w.reals(t.interpolation_table);
    mark(), w.reals(t.zq_distances);
    mark(), w.reals(t.zp_distances);
    mark(), w.align(), w.word(t.interpolation_degree);
    mark(), w.matrix(t.adjoint, &Writer::terms);
    mark(), w.terms(t.determinant);
    mark(), w.matrix(t.hankel_low, &Writer::tuples);
    mark(), w.matrix(t.hankel_high, &Writer::tuples);
    mark(), w.bytes.push_back(t.z_coordinate_inverse ? 1 : 0);
    mark(), w.real(t.z_coordinate_shift);
    w.align();
    w.patch(12, (uint32_t)w.bytes.size());
    w.word((uint32_t)at.size());
    for (uint32_t a : at) w.word(a);
    return w.bytes;
}

inline void writeFile(const std::string &path, const std::vector<unsigned char> &bytes)
{
    std::ofstream(path, std::ios::binary).write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

// A substrate of conductivity s1 and thickness t (meters) over a half-space
// of conductivity s2, with an insulating surface; the Green's function that
// the image series gives (2 / (sigma r) on a uniform substrate), in meters.
struct TwoLayers {
    double s1, s2, t;
    long double K() const { return ((long double)s1 - s2) / ((long double)s1 + s2); }

    // The classical image series between a source at depth zq and an
    // observation point at depth zp, r apart.
    long double green(long double zq, long double zp, long double r) const
    {
        auto inv = [&](long double z) { return 1 / sqrtl(r * r + z * z); };
        long double sum = inv(zq - zp) + inv(zq + zp);
        for (int m = 1; m < 100000; m++) {
            long double Km = powl(K(), m);
            long double term = Km * (inv(2 * m * t + zq - zp) + inv(2 * m * t + zq + zp) +
                                     inv(-2 * m * t + zq - zp) + inv(-2 * m * t + zq + zp));
            sum += term;
            if (fabsl(term) < 1e-19L * fabsl(sum)) break;
        }
        return sum / s1;
    }

    // The spectral numerator of the fast-Hankel form, low (zp <= zq) and high
    // (zp > zq): the direct wave, its mirror in the surface and the first
    // reflections in the interface; the denominator 1 - K exp(-2kt).
    std::vector<Tuple> hankelLow() const
    {
        return {{1 / s1, 0, +1, -1}, {K() / s1, 2 * t, -1, -1}, {1 / s1, 0, +1, +1}, {K() / s1, 2 * t, -1, +1}};
    }
    std::vector<Tuple> hankelHigh() const
    {
        return {{K() / s1, 2 * t, +1, -1}, {K() / s1, 2 * t, -1, -1}, {1 / s1, 0, +1, +1}, {1 / s1, 0, -1, +1}};
    }
    std::vector<Term> determinant() const { return {{1, 0}, {-K(), 2 * t}}; }

    // The numerator times the expanded 1 / (1 - K exp(-2kt)), up to K^orders.
    static std::vector<Tuple> images(const std::vector<Tuple> &numerator, long double K, long double t, int orders)
    {
        std::vector<Tuple> out;
        for (int j = 0; j <= orders; j++)
            for (const Tuple &n : numerator) out.push_back({n.w * powl(K, j), n.c + 2 * j * t, n.alpha, n.beta});
        return out;
    }

    // The table with both contacts at depth 0: one height point, r from
    // 1e-8 m to 0.1 m, 80 points a decade, degree 4.
    Table table(int imageOrders = 80, long double rSwitch = 1.0) const
    {
        Table tb;
        tb.layer_heights = {0, t};
        tb.layer_epsilons = {s1, s2};
        tb.hankel_low = single(hankelLow());
        tb.hankel_high = single(hankelHigh());
        tb.determinant = determinant();
        tb.adjoint = {2, 2, {{{1, 0}}, {{K(), t}}, {{1, t}}, {{1, 0}}}};
        tb.annealing_low = single(images(hankelLow(), K(), t, imageOrders));
        tb.annealing_high = single(images(hankelHigh(), K(), t, imageOrders));
        tb.zq_values = tb.zp_values = {0};
        tb.zq_distances = tb.zp_distances = {0};
        tb.r_switch = {rSwitch};
        for (int i = 0; i <= 7 * 80; i++) {
            long double r = powl(10, -8 + i / 80.0L);
            tb.r_values.push_back(r);
            tb.interpolation_table.push_back(green(0, 0, r));
        }
        tb.interpolation_degree = 4;
        tb.z_coordinate_inverse = true;
        return tb;
    }
};

}  // namespace testtable
