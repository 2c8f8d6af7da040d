/*
 * Prints the usual console table while remembering each benchmark's adjusted CPU time by name.
 * When the run finishes, it looks for names that share a prefix and end in a measured and a
 * reference suffix, and prints a row with both times and their ratio. Both suffix pairs are
 * checked, so one binary can report either kind.
 */
#pragma once
// Console reporter that also prints engine/plain-loop time ratios for benchmark pairs
// named ".../engine" and ".../plain", and incremental/full ones for ".../incremental" and
// ".../full".

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace vantrel::formula::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            // Aggregate rows such as means are skipped. With repetitions, the last repetition of a
            // name overwrites the earlier ones.
            if (r.run_type != Run::RT_Iteration) continue;
            times_[r.benchmark_name()] = r.GetAdjustedCPUTime();
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        Pairs("engine", "plain");
        Pairs("incremental", "full");
    }

private:
    void Pairs(const std::string &measured, const std::string &reference) const
    {
        bool header = false;
        for (const auto &[name, time] : times_) {
            const auto slash = name.rfind("/" + measured);
            if (slash == std::string::npos) continue;
            const auto ref = times_.find(name.substr(0, slash) + "/" + reference);
            if (ref == times_.end()) continue;
            // The header appears only once at least one pair has matched.
            if (!header) std::printf("\n%-40s %12s %12s %8s\n", "pair", measured.c_str(), reference.c_str(), "ratio");
            header = true;
            // Rows come in name order from the map. 12.0 against 4.0 prints a ratio of 3.00.
            std::printf("%-40s %12.1f %12.1f %8.2f\n", name.substr(0, slash).c_str(), time, ref->second, time / ref->second);
        }
    }

    std::map<std::string, double> times_;
};

} // namespace vantrel::formula::bench
