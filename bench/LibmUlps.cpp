// How far the C library's elementary functions of one target part from another's: the 32-bit
// Linux build links another libm than the 64-bit one, and the engine's renders and tables go
// through these functions. `write FILE` stores each function's results for a fixed set of
// arguments (float and double variants); `compare FILE` computes them again and prints, per
// function, how many results differ and by how many units in the last place. scripts/libm-ulps
// builds the program for both targets and compares the 32-bit results (under qemu-i386) with the
// 64-bit ones. A plain program: nothing of the engine, so the two builds differ only in libm.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kArguments = 200000;

struct Function {
    const char* Name;
    double Lo, Hi; // the arguments' range
    float (*F)(float, float);
    double (*D)(double, double);
};

// The second argument is pow's exponent (in -4..4); the others ignore it.
const Function kFunctions[] = {
    {"sin", -20.0, 20.0, [](float x, float) { return std::sin(x); },
     [](double x, double) { return std::sin(x); }},
    {"cos", -20.0, 20.0, [](float x, float) { return std::cos(x); },
     [](double x, double) { return std::cos(x); }},
    {"tan", -1.5, 1.5, [](float x, float) { return std::tan(x); },
     [](double x, double) { return std::tan(x); }},
    {"atan", -20.0, 20.0, [](float x, float) { return std::atan(x); },
     [](double x, double) { return std::atan(x); }},
    {"exp", -20.0, 10.0, [](float x, float) { return std::exp(x); },
     [](double x, double) { return std::exp(x); }},
    {"exp2", -20.0, 20.0, [](float x, float) { return std::exp2(x); },
     [](double x, double) { return std::exp2(x); }},
    {"log", 1e-6, 1e5, [](float x, float) { return std::log(x); },
     [](double x, double) { return std::log(x); }},
    {"log10", 1e-6, 1e5, [](float x, float) { return std::log10(x); },
     [](double x, double) { return std::log10(x); }},
    {"pow", 1e-3, 20.0, [](float x, float y) { return std::pow(x, y); },
     [](double x, double y) { return std::pow(x, y); }},
    {"tanh", -6.0, 6.0, [](float x, float) { return std::tanh(x); },
     [](double x, double) { return std::tanh(x); }},
};

// A fixed sequence on every target (no library generator: only the functions may differ).
uint32_t Next(uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return s;
}

struct Results {
    std::vector<float> F;
    std::vector<double> D;
};

Results Compute(const Function& f, uint32_t seed) {
    Results r;
    uint32_t s = seed;
    for (int i = 0; i < kArguments; ++i) {
        const double u = double(Next(s) >> 8) / double(1 << 24), v = double(Next(s) >> 8) / double(1 << 24);
        const double x = f.Lo + (f.Hi - f.Lo) * u, y = -4.0 + 8.0 * v;
        r.F.push_back(f.F(float(x), float(y)));
        r.D.push_back(f.D(x, y));
    }
    return r;
}

// Units in the last place between two finite results of one sign (ordered bit patterns).
int64_t Ulps(float a, float b) {
    int32_t x, y;
    std::memcpy(&x, &a, 4);
    std::memcpy(&y, &b, 4);
    if (x < 0) x = INT32_MIN - x;
    if (y < 0) y = INT32_MIN - y;
    return x > y ? int64_t(x) - y : int64_t(y) - x;
}
int64_t Ulps(double a, double b) {
    int64_t x, y;
    std::memcpy(&x, &a, 8);
    std::memcpy(&y, &b, 8);
    if (x < 0) x = INT64_MIN - x;
    if (y < 0) y = INT64_MIN - y;
    return x > y ? x - y : y - x;
}

template <class T>
void Report(const char* name, const char* variant, const std::vector<T>& stored, const std::vector<T>& now) {
    int differ = 0;
    int64_t worst = 0;
    for (size_t i = 0; i < now.size(); ++i)
        if (std::memcmp(&stored[i], &now[i], sizeof(T)) != 0) {
            ++differ;
            const int64_t u = Ulps(stored[i], now[i]);
            if (u > worst) worst = u;
        }
    std::printf("%-6s %-6s %7d of %d differ (%6.3f %%), at most %lld ulp\n", name, variant, differ,
                int(now.size()), 100.0 * differ / double(now.size()), (long long)worst);
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "write" && mode != "compare") {
        std::fprintf(stderr, "usage: %s write|compare FILE\n", argv[0]);
        return 2;
    }
    std::FILE* file = std::fopen(argv[2], mode == "write" ? "wb" : "rb");
    if (!file) {
        std::perror(argv[2]);
        return 1;
    }
    uint32_t seed = 1;
    for (const Function& f : kFunctions) {
        const Results r = Compute(f, seed++);
        if (mode == "write") {
            std::fwrite(r.F.data(), sizeof(float), r.F.size(), file);
            std::fwrite(r.D.data(), sizeof(double), r.D.size(), file);
            continue;
        }
        Results stored;
        stored.F.resize(r.F.size());
        stored.D.resize(r.D.size());
        if (std::fread(stored.F.data(), sizeof(float), r.F.size(), file) != r.F.size() ||
            std::fread(stored.D.data(), sizeof(double), r.D.size(), file) != r.D.size()) {
            std::fprintf(stderr, "%s: too short\n", argv[2]);
            return 1;
        }
        Report(f.Name, "float", stored.F, r.F);
        Report(f.Name, "double", stored.D, r.D);
    }
    std::fclose(file);
    return 0;
}
