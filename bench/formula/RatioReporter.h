#pragma once
// Console reporter that also prints engine/plain-loop time ratios for benchmark pairs
// named ".../engine" and ".../plain".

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
            if (r.run_type != Run::RT_Iteration) continue;
            times_[r.benchmark_name()] = r.GetAdjustedCPUTime();
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-40s %12s %12s %8s\n", "pair", "engine", "plain", "ratio");
        for (const auto &[name, engine] : times_) {
            const auto slash = name.rfind("/engine");
            if (slash == std::string::npos) continue;
            const auto plain = times_.find(name.substr(0, slash) + "/plain");
            if (plain == times_.end()) continue;
            std::printf("%-40s %12.1f %12.1f %8.2f\n", name.substr(0, slash).c_str(), engine, plain->second,
                        engine / plain->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

} // namespace vantrel::formula::bench
