// Side-by-side timing of the engine against a reference library in one process: the cases run
// in turn, round after round (so a loaded machine slows them alike), and each reports the median
// of its rounds. The first case is the engine; every later case is a reference, and the
// benchmark's counters carry engine time / reference time for each.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct RatioCase {
    std::string name;
    std::function<void()> run;  // one unit of work (a frame, a decode, a program)
};

// Runs every case once per round (title heads the printed lines) for rounds rounds (after one warm-up call each), then sets
// the counters "<name>_ms" (median) and "x_<reference>" (engine median / reference median) and
// prints one line per reference.
inline void RunInterleaved(benchmark::State& state, const char* title, const std::vector<RatioCase>& cases,
                           int rounds) {
    std::vector<std::vector<double>> times(cases.size());
    for (auto _ : state) {
        for (const RatioCase& c : cases) c.run();
        for (int r = 0; r < rounds; r++) {
            for (size_t i = 0; i < cases.size(); i++) {
                const auto start = std::chrono::steady_clock::now();
                cases[i].run();
                const auto end = std::chrono::steady_clock::now();
                times[i].push_back(std::chrono::duration<double, std::milli>(end - start).count());
            }
        }
    }
    std::vector<double> medians;
    for (std::vector<double>& t : times) {
        std::sort(t.begin(), t.end());
        medians.push_back(t.empty() ? 0.0 : t[t.size() / 2]);
    }
    for (size_t i = 0; i < cases.size(); i++) state.counters[cases[i].name + "_ms"] = medians[i];
    for (size_t i = 1; i < cases.size(); i++) {
        const double ratio = medians[i] > 0 ? medians[0] / medians[i] : 0.0;
        state.counters["x_" + cases[i].name] = ratio;
        std::printf("%s: %s %.3f ms / %s %.3f ms = %.2f\n", title, cases[0].name.c_str(),
                    medians[0], cases[i].name.c_str(), medians[i], ratio);
    }
}
