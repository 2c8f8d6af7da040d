#pragma once
// The console table of a benchmark run, then a summary drawn from the counters of its
// runs (by benchmark name), so that two phases of the same run can be set against each
// other.
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>

namespace benchreport {

using TCountersByName = std::map<std::string, benchmark::UserCounters>;

class TCounterReporter : public benchmark::ConsoleReporter
{
public:
    explicit TCounterReporter(std::function<void(const TCountersByName &)> summary)
        : m_summary(std::move(summary))
    {
    }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs)
            if (!r.error_occurred)
                m_runs[r.benchmark_name()] = r.counters;
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (m_summary)
            m_summary(m_runs);
    }

private:
    std::function<void(const TCountersByName &)> m_summary;
    TCountersByName m_runs;
};

} // namespace benchreport
