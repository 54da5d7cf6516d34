// Byte form of a parsed table: the checks that the text holds what the byte
// form needs, and the layout of the header, the 18 entries and the entry
// directory as blob_format.h describes them.
#include "green/libunigreen/blobbuild.h"

#include <functional>

#include "generic/libs/libstd/libstd.h"
#include "green/libunigreen/blob_environment.h"

namespace {

// --- checks ---

[[noreturn]] void refuseEntry(const UNIGREENEnvironment &env, const char *name, const std::string &problem)
{
    std::string place = env.source.empty() ? "" : env.source + ": ";
    throw STDException(place + "Entry `" + name + "' " + problem + ".", STD_ERROR);
}

template <class T>
void requirePresent(const UNIGREENEnvironment &env, const std::optional<T> &entry, const char *name)
{
    if (!entry) refuseEntry(env, name, "is missing");
}

std::string sizeText(size_t rows, size_t cols) { return std::to_string(rows) + " x " + std::to_string(cols); }

void requireCount(const UNIGREENEnvironment &env, size_t count, size_t needed, const char *name)
{
    if (count != needed)
        refuseEntry(env, name, "has " + std::to_string(count) + " value(s); the grids need " + std::to_string(needed));
}

void requireTupleMatrix(const UNIGREENEnvironment &env, const UNIGREENTupleMatrix &m, size_t layers,
                        const char *name)
{
    if (m.rows != layers || m.cols != layers || m.cells.size() != layers * layers)
        refuseEntry(env, name,
                    "is " + sizeText(m.rows, m.cols) + " with " + std::to_string(m.cells.size()) +
                        " cell(s); the layers need " + sizeText(layers, layers) + " with " +
                        std::to_string(layers * layers) + " cell(s)");
}

void requireExpressionMatrices(const UNIGREENEnvironment &env, size_t layers)
{
    const UNIGREENExpressionMatrix &omega = *env.omega, &adjoint = *env.adjoint;
    if (omega.rows() != omega.cols() || omega.rows() < 2 * layers)
        refuseEntry(env, "omega",
                    "is " + sizeText(omega.rows(), omega.cols()) +
                        "; the layers need a square matrix of at least " + std::to_string(2 * layers) + " rows");
    if (adjoint.rows() != omega.rows() || adjoint.cols() != omega.cols())
        refuseEntry(env, "adjoint",
                    "is " + sizeText(adjoint.rows(), adjoint.cols()) + "; it must have the size of `omega', " +
                        sizeText(omega.rows(), omega.cols()));
}

void requireUsableImages(const UNIGREENEnvironment &env, const UNIGREENTupleMatrix &m, const char *name)
{
    for (const std::vector<UNIGREENTuple> &cell : m.cells)
        for (const UNIGREENTuple &image : cell) {
            const std::string problem = unigreen_image_problem(image);
            if (!problem.empty()) refuseEntry(env, name, "has " + problem);
        }
}

void requireUsableTerms(const UNIGREENEnvironment &env, const UNIGREENExpression &e, const char *name)
{
    for (const auto &[exponent, coefficient] : e.terms()) {
        const std::string problem = unigreen_term_problem(coefficient, exponent);
        if (!problem.empty()) refuseEntry(env, name, "has " + problem);
    }
}

void requireUsableTerms(const UNIGREENEnvironment &env, const UNIGREENExpressionMatrix &m, const char *name)
{
    for (size_t i = 0; i < m.rows(); i++)
        for (size_t j = 0; j < m.cols(); j++) requireUsableTerms(env, m.at(i, j), name);
}

void requireGrid(const UNIGREENEnvironment &env, const std::vector<long double> &grid, const char *name)
{
    if (grid.empty()) refuseEntry(env, name, "has no points");
}

// Everything the byte form and the lookups in it rely on.
void checkTableEntries(const UNIGREENEnvironment &env)
{
    if (env.layer_heights.size() < 2) refuseEntry(env, "layers", "needs at least two heights");
    requirePresent(env, env.omega, "omega");
    requirePresent(env, env.adjoint, "adjoint");
    requirePresent(env, env.determinant, "determinant");
    requirePresent(env, env.preprocessed_annealing_matrix_low, "preprocessed_annealing_matrix_low");
    requirePresent(env, env.preprocessed_annealing_matrix_high, "preprocessed_annealing_matrix_high");
    requirePresent(env, env.r_switch, "r_switch");
    requirePresent(env, env.interpolation_table, "interpolation_table");

    size_t layers = env.layer_heights.size() - 1;
    requireExpressionMatrices(env, layers);
    requireTupleMatrix(env, *env.preprocessed_annealing_matrix_low, layers, "preprocessed_annealing_matrix_low");
    requireTupleMatrix(env, *env.preprocessed_annealing_matrix_high, layers, "preprocessed_annealing_matrix_high");

    requireGrid(env, env.zq_values, "zq_values");
    requireGrid(env, env.zp_values, "zp_values");
    size_t nq = env.zq_values.size(), np = env.zp_values.size(), nr = env.r_values.size();
    requireCount(env, env.zq_distances_to_boundary.size(), nq, "zq_distances_to_boundary");
    requireCount(env, env.zp_distances_to_boundary.size(), np, "zp_distances_to_boundary");
    requireCount(env, env.r_switch->size(), nq * np, "r_switch");
    requireCount(env, env.interpolation_table->size(), nq * np * nr, "interpolation_table");

    requireUsableTerms(env, *env.omega, "omega");
    requireUsableTerms(env, *env.adjoint, "adjoint");
    requireUsableTerms(env, *env.determinant, "determinant");
    requireUsableImages(env, *env.preprocessed_annealing_matrix_low, "preprocessed_annealing_matrix_low");
    requireUsableImages(env, *env.preprocessed_annealing_matrix_high, "preprocessed_annealing_matrix_high");
}

// --- bounds of the build ---

// The term products and loop steps that forming the fast-Hankel matrices
// may take: beyond this a text of some kilobytes could keep the build busy
// for minutes and gigabytes (the products of omega and adjoint grow as the
// product of their term counts). Tables of ten layers take some 10^5.
const uint64_t MAX_BUILD_STEPS = uint64_t(1) << 22;

// What forming the fast-Hankel matrices may take at most: loop steps and
// term products, and images. For each of the 2 L source columns c of
// `adjoint` the build forms a = adjoint * (unit column c) and omega * a; a
// row i of the latter has at most sum over l of |omega(i, l)| |a(l)| terms.
struct buildSize_t {
    uint64_t steps = 0, images = 0;
};

buildSize_t fastHankelSize(const UNIGREENEnvironment &env, size_t layers)
{
    const UNIGREENExpressionMatrix &omega = *env.omega, &adjoint = *env.adjoint;
    const size_t d = omega.rows();
    std::vector<uint64_t> omegaColumn(d, 0);  // terms in each column of omega
    for (size_t i = 0; i < d; i++)
        for (size_t l = 0; l < d; l++) omegaColumn[l] += omega.at(i, l).terms().size();
    buildSize_t size;
    for (size_t c = 0; c < 2 * layers; c++) {
        size.steps += 2 * (uint64_t)d * d;
        for (size_t l = 0; l < d; l++) {
            const uint64_t terms = adjoint.at(l, c).terms().size();
            size.steps += terms * (1 + omegaColumn[l]);
            size.images += 2 * terms * (1 + omegaColumn[l]);  // low and high matrices
        }
    }
    return size;
}

uint64_t realsBytes(size_t count) { return UNIGREEN_BLOB_WORD + (uint64_t)UNIGREEN_BLOB_REAL * count; }

uint64_t cellsBytes(size_t cells) { return 3 * UNIGREEN_BLOB_WORD + (uint64_t)2 * UNIGREEN_BLOB_WORD * cells; }

uint64_t imagesBytes(const UNIGREENTupleMatrix &m)
{
    uint64_t bytes = cellsBytes(m.cells.size());
    for (const std::vector<UNIGREENTuple> &cell : m.cells) bytes += (uint64_t)UNIGREEN_BLOB_TUPLE * cell.size();
    return bytes;
}

uint64_t termsBytes(const UNIGREENExpressionMatrix &m)
{
    uint64_t bytes = cellsBytes(m.rows() * m.cols());
    for (size_t i = 0; i < m.rows(); i++)
        for (size_t j = 0; j < m.cols(); j++) bytes += (uint64_t)UNIGREEN_BLOB_TERM * m.at(i, j).terms().size();
    return bytes;
}

// Refuses, before anything is formed, a text whose fast-Hankel matrices
// would take more than MAX_BUILD_STEPS, or whose byte form could exceed
// UNIGREEN_MAX_BLOB_BYTES; the message names the entry that passes the bound.
void checkBuildSize(const UNIGREENEnvironment &env)
{
    const size_t layers = env.layer_heights.size() - 1;
    const buildSize_t fastHankel = fastHankelSize(env, layers);
    if (fastHankel.steps > MAX_BUILD_STEPS)
        refuseEntry(env, "adjoint",
                    "needs " + std::to_string(fastHankel.steps) + " term products with `omega' for the fast-Hankel "
                    "matrices; at most " + std::to_string(MAX_BUILD_STEPS) + " are supported");
    const std::pair<const char *, uint64_t> parts[] = {
        {"layers", 4 * UNIGREEN_BLOB_WORD + 2 * realsBytes(layers + 1)},
        {"preprocessed_annealing_matrix_low", imagesBytes(*env.preprocessed_annealing_matrix_low)},
        {"preprocessed_annealing_matrix_high", imagesBytes(*env.preprocessed_annealing_matrix_high)},
        {"zq_values", realsBytes(env.zq_values.size())},
        {"zp_values", realsBytes(env.zp_values.size())},
        {"r_values", realsBytes(env.r_values.size())},
        {"r_switch", realsBytes(env.r_switch->size())},
        {"interpolation_table", realsBytes(env.interpolation_table->size())},
        {"zq_distances_to_boundary", realsBytes(env.zq_distances_to_boundary.size())},
        {"zp_distances_to_boundary", realsBytes(env.zp_distances_to_boundary.size())},
        {"adjoint", termsBytes(*env.adjoint) + 2 * cellsBytes(layers * layers) +
                        (uint64_t)UNIGREEN_BLOB_TUPLE * fastHankel.images},
        {"determinant", realsBytes(2 * env.determinant->terms().size()) + 5 * UNIGREEN_BLOB_WORD +
                            UNIGREEN_BLOB_REAL + (1 + UNIGREEN_BLOB_ENTRIES) * UNIGREEN_BLOB_WORD},
    };
    uint64_t bytes = 0;
    for (const auto &[name, partBytes] : parts) {
        bytes += partBytes;
        if (bytes > UNIGREEN_MAX_BLOB_BYTES)
            refuseEntry(env, name,
                        "takes the table's byte form past " + std::to_string(UNIGREEN_MAX_BLOB_BYTES) +
                            " bytes, the most a table may take");
    }
}

// --- layout ---

using Bytes = std::vector<unsigned char>;

void alignToWord(Bytes &blob) { blob.resize(unigreen_blob_align(blob.size()), 0); }

// Appends a word on the next multiple of 4 and returns its offset.
uint32_t appendWord(Bytes &blob, uint32_t value)
{
    alignToWord(blob);
    size_t at = blob.size();
    blob.resize(at + UNIGREEN_BLOB_WORD);
    unigreen_blob_put_word(&blob[at], value);
    return static_cast<uint32_t>(at);
}

uint32_t appendCount(Bytes &blob, size_t count) { return appendWord(blob, static_cast<uint32_t>(count)); }

void appendReal(Bytes &blob, long double value)
{
    alignToWord(blob);
    size_t at = blob.size();
    blob.resize(at + UNIGREEN_BLOB_REAL);
    unigreen_blob_put_real(&blob[at], value);
}

uint32_t appendRealVector(Bytes &blob, const std::vector<long double> &values)
{
    uint32_t at = appendCount(blob, values.size());
    for (long double v : values) appendReal(blob, v);
    return at;
}

uint32_t appendTermList(Bytes &blob, const UNIGREENExpression &e)
{
    uint32_t at = appendCount(blob, e.terms().size());
    for (const auto &[exponent, coefficient] : e.terms()) {
        appendReal(blob, coefficient);
        appendReal(blob, exponent);
    }
    return at;
}

uint32_t appendTupleList(Bytes &blob, const std::vector<UNIGREENTuple> &tuples)
{
    uint32_t at = appendCount(blob, tuples.size());
    for (const UNIGREENTuple &tuple : tuples) {
        appendReal(blob, tuple.w);
        appendReal(blob, tuple.c);
        appendWord(blob, static_cast<uint32_t>(tuple.alpha));
        appendWord(blob, static_cast<uint32_t>(tuple.beta));
    }
    return at;
}

// rows, cols, the vector of the rows * cols cell offsets, then the cells
// in row order, each written by appendCell(blob, index).
template <class AppendCell>
uint32_t appendMatrix(Bytes &blob, size_t rows, size_t cols, AppendCell appendCell)
{
    uint32_t at = appendCount(blob, rows);
    appendCount(blob, cols);
    size_t cells = rows * cols;
    uint32_t offsets = appendCount(blob, cells);
    for (size_t k = 0; k < cells; k++) appendWord(blob, 0);
    for (size_t k = 0; k < cells; k++) {
        uint32_t cell = appendCell(blob, k);
        unigreen_blob_put_word(&blob[offsets + UNIGREEN_BLOB_WORD * (k + 1)], cell);
    }
    return at;
}

uint32_t appendTupleMatrix(Bytes &blob, const UNIGREENTupleMatrix &m)
{
    return appendMatrix(blob, m.rows, m.cols, [&m](Bytes &b, size_t k) { return appendTupleList(b, m.cells[k]); });
}

uint32_t appendExpressionMatrix(Bytes &blob, const UNIGREENExpressionMatrix &m)
{
    return appendMatrix(blob, m.rows(), m.cols(),
                        [&m](Bytes &b, size_t k) { return appendTermList(b, m.at(k / m.cols(), k % m.cols())); });
}

// The header, the entries in directory order and the directory. An
// entry's offset is where it starts, before the padding that aligns its
// value (readers align it); only the byte of a bool is not aligned, so
// the real after it is the one entry recorded off a multiple of 4.
Bytes layOut(const UNIGREENEnvironment &env, const UNIGREENTupleMatrix &fastHankelLow,
             const UNIGREENTupleMatrix &fastHankelHigh)
{
    Bytes blob;
    appendWord(blob, UNIGREEN_BLOB_MAGIC);
    appendWord(blob, UNIGREEN_BLOB_CONFIGURATION_HASH);
    appendWord(blob, UNIGREEN_BLOB_VERSION);
    appendWord(blob, 0);  // the directory's offset, set at the end
    const std::function<void()> appendEntry[UNIGREEN_BLOB_ENTRIES] = {
        [&] { appendRealVector(blob, env.layer_heights); },
        [&] { appendRealVector(blob, env.layer_epsilons); },
        [&] { appendTupleMatrix(blob, *env.preprocessed_annealing_matrix_low); },
        [&] { appendTupleMatrix(blob, *env.preprocessed_annealing_matrix_high); },
        [&] { appendRealVector(blob, env.zq_values); },
        [&] { appendRealVector(blob, env.zp_values); },
        [&] { appendRealVector(blob, env.r_values); },
        [&] { appendRealVector(blob, *env.r_switch); },
        [&] { appendRealVector(blob, *env.interpolation_table); },
        [&] { appendRealVector(blob, env.zq_distances_to_boundary); },
        [&] { appendRealVector(blob, env.zp_distances_to_boundary); },
        [&] { appendWord(blob, env.interpolation_degree); },
        [&] { appendExpressionMatrix(blob, *env.adjoint); },
        [&] { appendTermList(blob, *env.determinant); },
        [&] { appendTupleMatrix(blob, fastHankelLow); },
        [&] { appendTupleMatrix(blob, fastHankelHigh); },
        [&] { blob.push_back(env.z_coordinate_inverse ? 1 : 0); },
        [&] { appendReal(blob, env.z_coordinate_shift); },
    };
    uint32_t entry[UNIGREEN_BLOB_ENTRIES];
    for (int e = 0; e < UNIGREEN_BLOB_ENTRIES; e++) {
        entry[e] = static_cast<uint32_t>(blob.size());
        appendEntry[e]();
    }
    uint32_t directory = appendCount(blob, UNIGREEN_BLOB_ENTRIES);
    for (uint32_t offset : entry) appendWord(blob, offset);
    unigreen_blob_put_word(&blob[UNIGREEN_BLOB_TABLE_AT], directory);
    return blob;
}

}  // namespace

std::vector<unsigned char> build_blob_bytes(const UNIGREENEnvironment &env)
{
    checkTableEntries(env);
    checkBuildSize(env);
    UNIGREENTupleMatrix fastHankelLow, fastHankelHigh;
    preprocess_fast_hankel(env, fastHankelLow, fastHankelHigh);
    Bytes blob = layOut(env, fastHankelLow, fastHankelHigh);
    return blob;
}

UNIGREENBlobEnvironment *blob_environment_from_bytes(std::vector<unsigned char> bytes, const std::string &source)
{
    UNIGREENBlob blob;
    blob.bytes = std::move(bytes);
    blob.magic = UNIGREEN_BLOB_MAGIC;
    blob.configuration = UNIGREEN_BLOB_CONFIGURATION_HASH;
    blob.version = UNIGREEN_BLOB_VERSION;
    size_t size = blob.bytes.size();
    auto *built = new UNIGREENBlobEnvironment(std::move(blob), source);
    verbose_log() << "Created blob; size=" << size << " bytes" << std::endl;
    return built;
}

UNIGREENBlobEnvironment *build_blob_environment(const UNIGREENEnvironment &env)
{
    return blob_environment_from_bytes(build_blob_bytes(env), env.source);
}
