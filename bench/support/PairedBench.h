#pragma once
// What every published benchmark figure shares: the figure is a ratio of our code against a reference
// measured in the same iteration, back to back, in CPU time of this thread (builds elsewhere on the
// machine then slow neither side); a repetition reports the median of its per-iteration ratios; each
// repetition runs a planned number of iterations, at least kMinIterations and at least kMinSeconds of
// measured work, planned from one iteration timed beforehand.
//
// scripts/bench-report runs the programs with repetitions and reads the median, min and max of every
// counter whose name contains "ratio"; "rounds" and "work_s" let it check that the plan held.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace BenchSupport {

constexpr benchmark::IterationCount kMinIterations = 20;
constexpr double kMinSeconds = 0.5;
// The plan aims this much above kMinSeconds: an iteration timed under a burst of load elsewhere
// would otherwise plan too few.
constexpr double kPlanMargin = 1.25;

// Freed memory stays with the process, so that timed iterations reuse warm pages instead of faulting
// fresh ones in: otherwise a large allocation is mapped and unmapped on every call, and the page
// faults, whose cost swings with the load on the machine, outweigh the work measured.
inline void KeepFreedMemory()
{
    mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
}

inline double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template <class F> double CpuSecondsOf(F&& work)
{
    const double start = ThreadCpuSeconds();
    std::forward<F>(work)();
    return ThreadCpuSeconds() - start;
}

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 == 1)
        return *middle;
    return (*middle + *std::max_element(values.begin(), middle)) / 2;
}

// The per-iteration values of one figure. Room for all of them is taken before the timed loop.
class TSeries
{
public:
    explicit TSeries(const benchmark::State& state) { Values.reserve(static_cast<std::size_t>(state.max_iterations)); }
    void Add(double value) { Values.push_back(value); }
    double Median() const { return BenchSupport::Median(Values); }

private:
    std::vector<double> Values;
};

inline benchmark::IterationCount IterationsFor(double secondsPerIteration)
{
    if (!(secondsPerIteration > 0))
        return kMinIterations;
    const double wanted = std::ceil(kMinSeconds * kPlanMargin / secondsPerIteration);
    return std::max(kMinIterations, static_cast<benchmark::IterationCount>(std::min(wanted, 1e9)));
}

// Plans a repetition's iterations from `round` (one iteration, returning the seconds it measured):
// one warm-up round, then the fastest of three, so that a round slowed by a burst of load elsewhere or
// by first-touch page faults does not plan too few.
template <class F> benchmark::IterationCount PlanIterations(F&& round)
{
    round();
    double fastest = round();
    for (int i = 0; i < 2; ++i)
        fastest = std::min(fastest, static_cast<double>(round()));
    return IterationsFor(fastest);
}

// The min and max of every counter across repetitions, beside the usual mean and median.
inline benchmark::internal::Benchmark* WithSpread(benchmark::internal::Benchmark* b)
{
    return b
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

// A published figure: the planned iterations, the time of our side as the benchmark's time, and the
// spread across repetitions.
inline benchmark::internal::Benchmark* Publish(benchmark::internal::Benchmark* b, benchmark::IterationCount iterations)
{
    return WithSpread(b->Iterations(iterations)->UseManualTime());
}

// What the report checks the plan against: iterations run and seconds measured, both sides.
inline void ReportWork(benchmark::State& state, double measuredSeconds)
{
    state.counters["rounds"] = static_cast<double>(state.iterations());
    state.counters["work_s"] = measuredSeconds;
}

struct TPair
{
    double Ours = 0;      // seconds
    double Reference = 0; // seconds
};

// One figure "ratio" from an iteration that times our side and the reference back to back. `prepare`
// builds what the iterations share (outside all timing); `iteration` runs one round on it. Rounds on a
// fixture of its own plan the iterations beforehand.
template <class Fixture>
void RegisterPaired(const std::string& name, std::function<std::unique_ptr<Fixture>()> prepare,
                    std::function<TPair(Fixture&)> iteration, benchmark::TimeUnit unit)
{
    benchmark::IterationCount iterations = kMinIterations;
    {
        const std::unique_ptr<Fixture> fixture = prepare();
        iterations = PlanIterations([&] {
            const TPair t = iteration(*fixture);
            return t.Ours + t.Reference;
        });
    }
    auto* b = benchmark::RegisterBenchmark(name.c_str(), [prepare, iteration](benchmark::State& state) {
        const std::unique_ptr<Fixture> fixture = prepare();
        iteration(*fixture); // warm-up
        TSeries ratio(state);
        double work = 0;
        for (auto _ : state) {
            const TPair t = iteration(*fixture);
            state.SetIterationTime(t.Ours);
            ratio.Add(t.Reference > 0 ? t.Ours / t.Reference : 0);
            work += t.Ours + t.Reference;
        }
        state.counters["ratio"] = ratio.Median();
        ReportWork(state, work);
    });
    Publish(b, iterations)->Unit(unit);
}

} // namespace BenchSupport
