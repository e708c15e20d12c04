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

// Runs every case once per round (title heads the printed lines) for rounds rounds (after one
// warm-up call each), then sets the counters "<name>_ms" (median) and "x_<reference>" (engine
// median / reference median) and prints one line per reference. A case's run returns the
// milliseconds it measured itself (for work whose timed part is not the whole call).
inline void RunInterleavedTimed(benchmark::State& state, const char* title,
                                const std::vector<std::string>& names,
                                const std::vector<std::function<double()>>& runs, int rounds) {
    std::vector<std::vector<double>> times(runs.size());
    for (auto _ : state) {
        for (const auto& run : runs) run();
        for (int r = 0; r < rounds; r++) {
            for (size_t i = 0; i < runs.size(); i++) times[i].push_back(runs[i]());
        }
    }
    std::vector<double> medians;
    for (std::vector<double>& t : times) {
        std::sort(t.begin(), t.end());
        medians.push_back(t.empty() ? 0.0 : t[t.size() / 2]);
    }
    for (size_t i = 0; i < runs.size(); i++) state.counters[names[i] + "_ms"] = medians[i];
    for (size_t i = 1; i < runs.size(); i++) {
        const double ratio = medians[i] > 0 ? medians[0] / medians[i] : 0.0;
        state.counters["x_" + names[i]] = ratio;
        std::printf("%s: %s %.3f ms / %s %.3f ms = %.2f\n", title, names[0].c_str(), medians[0],
                    names[i].c_str(), medians[i], ratio);
    }
}

// The same with each case timed as a whole call.
inline void RunInterleaved(benchmark::State& state, const char* title, const std::vector<RatioCase>& cases,
                           int rounds) {
    std::vector<std::string> names;
    std::vector<std::function<double()>> runs;
    for (const RatioCase& c : cases) {
        names.push_back(c.name);
        const std::function<void()>* work = &c.run;
        runs.push_back([work] {
            const auto start = std::chrono::steady_clock::now();
            (*work)();
            const auto end = std::chrono::steady_clock::now();
            return std::chrono::duration<double, std::milli>(end - start).count();
        });
    }
    RunInterleavedTimed(state, title, names, runs, rounds);
}
